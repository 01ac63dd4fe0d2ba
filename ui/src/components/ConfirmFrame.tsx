import type { ReactNode } from 'react';

/**
 * The download list's row confirmation: a small centred card over a lighter blurred backdrop,
 * without the dialogs' header band. It has no close gesture of its own; it closes only through
 * its buttons. The application view's confirmations use the shared dialog frame instead.
 */
export function ConfirmFrame({
  widthClass,
  backdropClass,
  label,
  children,
}: {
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
        className={`w-full ${widthClass} rounded-3xl border border-slate-200 bg-white p-6 text-slate-800 shadow-2xl dark:border-qivo-border dark:bg-qivo-card dark:text-slate-100`}
      >
        {children}
      </div>
    </div>
  );
}
