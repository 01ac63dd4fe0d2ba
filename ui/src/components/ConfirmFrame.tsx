import type { ReactNode } from 'react';

/**
 * A centred modal card over a blurred black backdrop. It has no close gesture of its own: the
 * confirmations that use it close only through their buttons.
 */
export function ConfirmFrame({
  isDark,
  widthClass,
  backdropClass,
  label,
  children,
}: {
  isDark: boolean;
  widthClass: string;
  backdropClass: string;
  label: string;
  children: ReactNode;
}) {
  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-label={label}
      className={`fixed inset-0 z-50 flex items-center justify-center p-4 backdrop-blur-[4px] select-none ${backdropClass}`}
    >
      <div
        className={`w-full ${widthClass} rounded-3xl border p-6 shadow-2xl ${
          isDark ? 'border-qivo-border bg-qivo-card text-slate-100' : 'border-slate-200 bg-white text-slate-800'
        }`}
      >
        {children}
      </div>
    </div>
  );
}
