import { X } from 'lucide-react';
import { useId, useRef, type MouseEvent, type ReactNode } from 'react';
import { useModalFocus } from '../hooks/useModalFocus';

export interface DialogFrameProps {
  isOpen: boolean;
  icon: ReactNode;
  title: ReactNode;
  subtitle?: ReactNode;
  onClose: () => void;
  /** Tailwind max-width (and max-height) classes of the card. */
  cardClass?: string;
  /** Tint of the header's icon tile. */
  tileClass?: string;
  /** Only the settings dialog closes on a click on the backdrop itself. */
  closeOnBackdrop?: boolean;
  /** The close button's tooltip; null for a button without one. */
  closeTooltip?: string | null;
  /** False for a confirmation, which closes only through its own buttons: no X, no Escape. */
  dismissable?: boolean;
  /** True while the dialog still waits for the answer it shows (aria-busy). */
  busy?: boolean;
  children: ReactNode;
}

/**
 * The frame every dialog shares: a blurred black layer over the window with the card centred on
 * it, a header band (icon tile, title, subtitle, close button) and Escape to close. The keyboard
 * stays in the card while it is open (useModalFocus). It draws
 * nothing while closed, so the dialog that owns it keeps its state between openings. The card's
 * content (body and footer) is the dialog's own.
 */
export function DialogFrame({
  isOpen,
  icon,
  title,
  subtitle,
  onClose,
  cardClass = 'max-w-xl',
  tileClass = 'bg-cyan-500/15 text-cyan-500',
  closeOnBackdrop = false,
  closeTooltip = 'Close (Esc)',
  dismissable = true,
  busy = false,
  children,
}: DialogFrameProps) {
  const titleId = useId();
  const card = useRef<HTMLDivElement>(null);
  useModalFocus(isOpen, card, dismissable ? onClose : null);
  if (!isOpen) return null;

  const onBackdrop = (event: MouseEvent<HTMLDivElement>) => {
    if (closeOnBackdrop && event.target === event.currentTarget) onClose();
  };

  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/75 p-4 backdrop-blur-[4px] select-none"
      onClick={onBackdrop}
      data-testid="dialog-backdrop"
    >
      <div
        ref={card}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-busy={busy}
        tabIndex={-1}
        className={`flex max-h-full w-full flex-col overflow-hidden rounded-2xl border border-slate-200 bg-white text-slate-800 shadow-2xl outline-none dark:border-qivo-border dark:bg-qivo-card dark:text-slate-100 ${cardClass}`}
      >
        <header className="flex shrink-0 items-center gap-3 border-b border-slate-200 bg-slate-50 px-6 py-4 dark:border-qivo-border dark:bg-qivo-surface/60">
          <span className={`flex size-10 shrink-0 items-center justify-center rounded-xl ${tileClass}`}>{icon}</span>
          <div className="min-w-0 flex-1">
            {/* A long title or subtitle wraps onto more lines rather than lose its end. */}
            <h2 id={titleId} className="text-lg leading-tight font-bold break-words">
              {title}
            </h2>
            {subtitle != null && <div className="text-xs break-words text-slate-500 dark:text-slate-400">{subtitle}</div>}
          </div>
          {dismissable && (
            <button
              type="button"
              title={closeTooltip ?? undefined}
              aria-label={closeTooltip ?? 'Close'}
              onClick={onClose}
              className="flex size-8 shrink-0 items-center justify-center rounded-full text-slate-400 transition-colors hover:bg-slate-200/70 hover:text-slate-700 dark:hover:bg-qivo-surface dark:hover:text-slate-100"
            >
              <X className="size-4" />
            </button>
          )}
        </header>
        {children}
      </div>
    </div>
  );
}
