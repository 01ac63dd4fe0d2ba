// The text of a local date-and-time field ("2030-01-31T09:05"; typed with a blank in place of the
// T as well) and the moment it stands for. Both dialogs that take a start time read and write
// their fields through these.

function two(n: number): string {
  return String(n).padStart(2, '0');
}

/**
 * The field text of a moment in local time: four-digit year, then month, day, hours and minutes
 * with leading zeros; seconds and milliseconds are dropped.
 */
export function localTimeText(ms: number): string {
  const d = new Date(ms);
  return `${String(d.getFullYear()).padStart(4, '0')}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:${two(d.getMinutes())}`;
}

/**
 * Reads the text of a local date-and-time field ("2030-01-31T09:05", seconds optional) as local
 * time, in milliseconds since the epoch; NaN when the text is not such a date and time.
 */
export function parseLocalDateTime(text: string): number {
  const m = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?$/.exec(text);
  if (!m) return Number.NaN;
  const [year, month, day, hours, minutes, seconds, fraction] = [
    Number(m[1]),
    Number(m[2]),
    Number(m[3]),
    Number(m[4]),
    Number(m[5]),
    Number(m[6] ?? 0),
    Number((m[7] ?? '0').padEnd(3, '0')),
  ];
  if (month < 1 || month > 12 || day < 1 || hours > 23 || minutes > 59 || seconds > 59) return Number.NaN;
  const date = new Date(year, month - 1, day, hours, minutes, seconds, fraction);
  // Years below 100 would be read as 19xx by the constructor; set the full year explicitly.
  date.setFullYear(year, month - 1, day);
  // A day past the month's end (31 April) rolls into the next month: not a date.
  if (date.getMonth() !== month - 1 || date.getDate() !== day) return Number.NaN;
  return date.getTime();
}

/** How a start time is typed, shown in the empty field. */
export const TIME_FORMAT_HINT = 'YYYY-MM-DD HH:MM';

/**
 * What a typed start time still lacks, as a short text; null for an empty text (nothing typed)
 * or a complete date and time.
 */
export function missingTimeText(typed: string): string | null {
  const text = typed.trim();
  if (text === '' || Number.isFinite(parseLocalDateTime(text))) return null;
  if (/^\d{4}-\d{2}-\d{2}$/.test(text)) return 'Add the time of day (HH:MM) after the date';
  if (/^\d{4}-\d{2}-\d{2}[T ]\d{1,2}:?\d?$/.test(text)) return 'Complete the time of day as HH:MM';
  if (/^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}/.test(text)) return 'This date or time does not exist';
  return `Type the date and time as ${TIME_FORMAT_HINT}`;
}
