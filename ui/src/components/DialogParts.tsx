// Small pieces the dialogs share inside their frame: field styles, the folder row, the error
// line, the footer band and a select that never pretends to hold a value it does not offer.
// `font-mono` goes on text runs only, never on layout boxes: in right-to-left languages every
// monospace run becomes a left-to-right inline block, which would undo a flex or grid box.
import { CircleAlert, FolderOpen } from 'lucide-react';
import { useLayoutEffect, useRef, type ReactNode } from 'react';

export const LABEL_CLASS = 'text-[13px] font-semibold text-slate-600 dark:text-slate-300';

/**
 * A dialog's text field or selection, in the page's font (it then follows the page's direction).
 * A placeholder longer than the field ends in an ellipsis.
 */
export const FIELD_CLASS =
  'w-full min-w-0 rounded-xl border border-slate-200 bg-slate-50 px-3 py-2.5 text-sm text-ellipsis text-slate-800 outline-none transition placeholder:text-slate-400 focus:border-cyan-500 focus:ring-2 focus:ring-cyan-500/20 dark:border-qivo-border dark:bg-qivo-dark dark:text-slate-100 dark:placeholder:text-slate-600';

/** A dialog's text field in monospace, which reads left to right also in a right-to-left page. */
export const INPUT_CLASS = `${FIELD_CLASS} font-mono`;

/** An inner panel of a dialog body. */
export const PANEL_CLASS = 'rounded-xl border border-slate-200 bg-slate-50/70 dark:border-qivo-border dark:bg-qivo-dark/80';

// Short labels (Cancel, Close) stay on one line: a narrow footer would otherwise break them
// inside a word, as in Japanese where a line may break between any two letters.
export const PLAIN_BUTTON_CLASS =
  'shrink-0 rounded-xl px-4 py-2.5 text-sm whitespace-nowrap font-bold text-slate-600 transition-colors hover:bg-slate-200/70 dark:text-slate-300 dark:hover:bg-qivo-surface';

/** The quiet choice beside a confirmation's action. */
export const NEUTRAL_BUTTON_CLASS =
  'shrink-0 rounded-full bg-slate-100 px-4 py-2 text-sm whitespace-nowrap font-bold text-slate-700 hover:bg-slate-200 dark:bg-qivo-surface dark:text-slate-200 dark:hover:bg-qivo-surface/70';

export const PRIMARY_BUTTON_CLASS =
  'inline-flex items-center gap-2 rounded-xl bg-linear-to-r from-cyan-500 to-sky-600 px-5 py-2.5 text-sm font-bold text-white shadow-lg shadow-cyan-500/25 transition hover:from-cyan-400 hover:to-sky-500 disabled:cursor-not-allowed';

export function FolderField({
  id,
  value,
  placeholder,
  buttonText,
  onChange,
  onBrowse,
  compact = false,
}: {
  id: string;
  value: string;
  placeholder: string;
  buttonText: string;
  onChange: (value: string) => void;
  onBrowse: () => void;
  /** A narrower button, for a folder row in a half-width column. */
  compact?: boolean;
}) {
  return (
    <div className="flex gap-2">
      <input
        id={id}
        type="text"
        className={INPUT_CLASS}
        value={value}
        placeholder={placeholder}
        onChange={(e) => onChange(e.target.value)}
        spellCheck={false}
      />
      <button
        type="button"
        title="Browse folder destination"
        onClick={onBrowse}
        className={`inline-flex shrink-0 items-center gap-1.5 rounded-xl bg-cyan-500 ${compact ? 'px-3 text-xs' : 'px-4 text-sm'} font-bold text-white shadow-sm shadow-cyan-500/30 transition-colors hover:bg-cyan-600`}
      >
        <FolderOpen className="size-4" />
        {buttonText}
      </button>
    </div>
  );
}

export function ErrorLine({ error }: { error: string | null }) {
  if (!error) return null;
  return (
    <div
      role="alert"
      className="flex items-start gap-2 rounded-xl border border-rose-500/30 bg-rose-500/10 px-3 py-2.5 text-xs text-rose-600 dark:text-rose-400"
    >
      <CircleAlert className="mt-px size-4 shrink-0" />
      <span className="min-w-0 font-mono break-words">{error}</span>
    </div>
  );
}

export function FooterBand({ className = 'justify-end', children }: { className?: string; children: ReactNode }) {
  return (
    <footer
      className={`flex shrink-0 items-center gap-2 border-t border-slate-200 bg-slate-50 px-6 py-4 dark:border-qivo-border dark:bg-qivo-surface/60 ${className}`}
    >
      {children}
    </footer>
  );
}

/**
 * A select bound to a number. When the stored value is none of the options it shows no option
 * (rather than the first one, as a plain controlled select would), and the value stays as it is
 * until the user picks one.
 */
export function StoredValueSelect({
  id,
  value,
  options,
  onChange,
  className,
}: {
  id: string;
  value: number;
  options: readonly { value: number; label: string }[];
  onChange: (value: number) => void;
  className: string;
}) {
  const ref = useRef<HTMLSelectElement>(null);
  const offered = options.some((o) => o.value === value);
  // React marks the first option selected when none matches; undo that after every render.
  useLayoutEffect(() => {
    if (!offered && ref.current) ref.current.selectedIndex = -1;
  });
  return (
    <select
      id={id}
      ref={ref}
      className={className}
      value={offered ? String(value) : ''}
      onChange={(e) => onChange(Number(e.target.value))}
    >
      {options.map((o) => (
        <option key={o.value} value={String(o.value)}>
          {o.label}
        </option>
      ))}
    </select>
  );
}
