// Small pieces the dialogs share inside their frame: field styles, the folder row, the error
// line, the footer band and a select that never pretends to hold a value it does not offer.
// `font-mono` goes on text runs only, never on layout boxes: in right-to-left languages every
// monospace run becomes a left-to-right inline block, which would undo a flex or grid box.
import { CircleAlert, FolderOpen } from 'lucide-react';
import { useLayoutEffect, useRef, type ReactNode } from 'react';

export function labelClass(isDark: boolean): string {
  return `text-[13px] font-semibold ${isDark ? 'text-slate-300' : 'text-slate-600'}`;
}

export function inputClass(isDark: boolean): string {
  return `w-full min-w-0 rounded-xl border px-3 py-2.5 font-mono text-sm outline-none transition focus:border-cyan-500 focus:ring-2 focus:ring-cyan-500/20 ${
    isDark
      ? 'border-qivo-border bg-qivo-dark text-slate-100 placeholder:text-slate-600'
      : 'border-slate-200 bg-slate-50 text-slate-800 placeholder:text-slate-400'
  }`;
}

/** An inner panel of a dialog body. */
export function panelClass(isDark: boolean): string {
  return `rounded-xl border ${isDark ? 'border-qivo-border bg-qivo-dark/80' : 'border-slate-200 bg-slate-50/70'}`;
}

export function plainButtonClass(isDark: boolean): string {
  return `rounded-xl px-4 py-2.5 text-sm font-bold transition-colors ${
    isDark ? 'text-slate-300 hover:bg-qivo-surface' : 'text-slate-600 hover:bg-slate-200/70'
  }`;
}

export const PRIMARY_BUTTON_CLASS =
  'inline-flex items-center gap-2 rounded-xl bg-linear-to-r from-cyan-500 to-sky-600 px-5 py-2.5 text-sm font-bold text-white shadow-lg shadow-cyan-500/25 transition hover:from-cyan-400 hover:to-sky-500 disabled:cursor-not-allowed';

export function FolderField({
  id,
  isDark,
  value,
  placeholder,
  buttonText,
  onChange,
  onBrowse,
  compact = false,
}: {
  id: string;
  isDark: boolean;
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
        className={inputClass(isDark)}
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

export function ErrorLine({ error, isDark }: { error: string | null; isDark: boolean }) {
  if (!error) return null;
  return (
    <div
      role="alert"
      className={`flex items-start gap-2 rounded-xl border border-rose-500/30 bg-rose-500/10 px-3 py-2.5 text-xs ${
        isDark ? 'text-rose-400' : 'text-rose-600'
      }`}
    >
      <CircleAlert className="mt-px size-4 shrink-0" />
      <span className="min-w-0 font-mono break-words">{error}</span>
    </div>
  );
}

export function FooterBand({ isDark, className = 'justify-end', children }: { isDark: boolean; className?: string; children: ReactNode }) {
  return (
    <footer
      className={`flex shrink-0 items-center gap-2 border-t px-6 py-4 ${className} ${
        isDark ? 'border-qivo-border bg-qivo-surface/60' : 'border-slate-200 bg-slate-50'
      }`}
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
