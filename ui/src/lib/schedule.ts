// The schedule dialog's rules: the time it opens with, its three presets and what a submission
// gives. All times are milliseconds since the epoch; texts are local date-and-time field texts.
import { localTimeText, parseLocalDateTime } from './localTime';

export type SchedulePreset = 'plus15Mins' | 'plus1Hour' | 'tonight2AM';

const MINUTE = 60_000;

/** A start time still ahead opens the dialog at that time; a past one or none opens it empty. */
export function openingTimeText(scheduledAt: number | null | undefined, now: number): string {
  return typeof scheduledAt === 'number' && scheduledAt > now ? localTimeText(scheduledAt) : '';
}

/** 02:00:00.000 today, or tomorrow once that moment has passed (DST moves it with the clock). */
function nextTwoAm(now: number): number {
  const today = new Date(now);
  const at = new Date(today.getFullYear(), today.getMonth(), today.getDate(), 2, 0, 0, 0);
  if (at.getTime() < now) at.setDate(at.getDate() + 1);
  return at.getTime();
}

export function presetTimeText(preset: SchedulePreset, now: number): string {
  switch (preset) {
    case 'plus15Mins':
      return localTimeText(now + 15 * MINUTE);
    case 'plus1Hour':
      return localTimeText(now + 60 * MINUTE);
    case 'tonight2AM':
      return localTimeText(nextTwoAm(now));
  }
}

export const FUTURE_TIME_ERROR = 'Please select a time in the future';

export type ScheduleSubmission = { epochMillis: number } | { error: string } | null;

/** Null for an empty field (nothing happens); otherwise the time to send or the error to show. */
export function scheduleSubmission(text: string, now: number): ScheduleSubmission {
  if (text === '') return null;
  const at = parseLocalDateTime(text);
  if (!Number.isFinite(at) || at <= now) return { error: FUTURE_TIME_ERROR };
  return { epochMillis: at };
}
