import { missingTimeText, TIME_FORMAT_HINT } from '../lib/localTime';
import { INPUT_CLASS } from './DialogParts';

/**
 * A start time typed as text in monospace ("2030-01-31 09:05", or with a T in place of the
 * blank). An engine's own date-and-time field shows today greyed in an empty field as if it
 * were a value, and its calendar takes the digits typed after a click; a text field stays empty
 * until something is typed and says under it what an incomplete time still lacks.
 */
export function TimeField({
  id,
  label,
  value,
  onChange,
  required = false,
  className = '',
}: {
  id: string;
  /** The accessible name, when no visible label points at the field. */
  label?: string;
  value: string;
  onChange: (text: string) => void;
  required?: boolean;
  className?: string;
}) {
  const missing = missingTimeText(value);
  const hintId = `${id}-missing`;
  return (
    <div className="min-w-0 flex-1">
      <input
        id={id}
        type="text"
        inputMode="numeric"
        autoComplete="off"
        spellCheck={false}
        required={required}
        aria-label={label}
        aria-invalid={missing !== null}
        aria-describedby={missing ? hintId : undefined}
        placeholder={TIME_FORMAT_HINT}
        className={`${INPUT_CLASS} ${className}`}
        value={value}
        onChange={(event) => onChange(event.target.value)}
      />
      {missing && (
        <p id={hintId} data-testid="time-missing" className="mt-1.5 text-xs font-semibold text-amber-600 dark:text-amber-400">
          {missing}
        </p>
      )}
    </div>
  );
}
