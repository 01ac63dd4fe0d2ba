import type { ReactNode } from 'react';

/**
 * The download list's row confirmation: a small centred card over a lighter blurred backdrop,
 * without the dialogs' header band. It has no close gesture of its own; it closes only through
 * its buttons. The application view's confirmations use the shared dialog frame instead.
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
