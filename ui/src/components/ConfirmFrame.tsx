import { useRef, type ReactNode } from 'react';
import { useModalFocus } from '../hooks/useModalFocus';

/**
 * The download list's row confirmation: a small centred card over a lighter blurred backdrop,
 * without the dialogs' header band. It has no close gesture of its own; it closes only through
 * its buttons, and holds the keyboard like the dialogs do while it is shown. The application view's confirmations use the shared dialog frame instead.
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
  const layer = useRef<HTMLDivElement>(null);
  useModalFocus(true, layer, null);
  return (
    <div
      ref={layer}
      role="dialog"
      aria-modal="true"
      aria-label={label}
      tabIndex={-1}
      className={`fixed inset-0 z-50 flex items-center justify-center p-4 outline-none backdrop-blur-[4px] select-none ${backdropClass}`}
    >
      <div
        className={`w-full ${widthClass} rounded-3xl border border-slate-200 bg-white p-6 text-slate-800 shadow-2xl dark:border-qivo-border dark:bg-qivo-card dark:text-slate-100`}
      >
        {children}
      </div>
    </div>
  );
}
