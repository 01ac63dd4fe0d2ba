import { afterAll, describe, expect, it, vi } from 'vitest';
import { FUTURE_TIME_ERROR, openingTimeText, presetTimeText, scheduleSubmission, type SchedulePreset } from './schedule';

// Local times are what the user sees; a zone far from UTC keeps them apart from UTC times. Set
// while the file loads, before the tables below build their dates.
vi.stubEnv('TZ', 'America/New_York');
afterAll(() => {
  vi.unstubAllEnvs();
});

const at = (y: number, mo: number, d: number, h: number, mi: number, s = 0, ms = 0) => new Date(y, mo - 1, d, h, mi, s, ms).getTime();

describe('presets', () => {
  it.each<[string, SchedulePreset, number, string]>([
    ['Tonight 2 AM at 01:30 is 02:00 the same day', 'tonight2AM', at(2026, 5, 14, 1, 30), '2026-05-14T02:00'],
    ['Tonight 2 AM at 02:00:01 is 02:00 the next day', 'tonight2AM', at(2026, 5, 14, 2, 0, 1), '2026-05-15T02:00'],
    ['Tonight 2 AM one millisecond past 02:00 is the next day', 'tonight2AM', at(2026, 5, 14, 2, 0, 0, 1), '2026-05-15T02:00'],
    ['Tonight 2 AM at exactly 02:00:00.000 is that moment', 'tonight2AM', at(2026, 5, 14, 2, 0), '2026-05-14T02:00'],
    ['Tonight 2 AM in the evening rolls over the month and year', 'tonight2AM', at(2026, 12, 31, 22, 15), '2027-01-01T02:00'],
    ['+15 Mins at 10:00:59 is 10:15', 'plus15Mins', at(2026, 5, 14, 10, 0, 59), '2026-05-14T10:15'],
    ['+15 Mins crosses midnight', 'plus15Mins', at(2026, 2, 28, 23, 50), '2026-03-01T00:05'],
    ['+1 Hour at 23:30 is 00:30 the next day', 'plus1Hour', at(2026, 5, 14, 23, 30, 10), '2026-05-15T00:30'],
    ['+1 Hour is an hour of real time across the spring change', 'plus1Hour', at(2026, 3, 8, 1, 30), '2026-03-08T03:30'],
  ])('%s', (_, preset, now, text) => {
    expect(presetTimeText(preset, now)).toBe(text);
  });

  it('+15 Mins at 10:00:59 is still accepted, though its seconds were dropped', () => {
    const now = at(2026, 5, 14, 10, 0, 59);
    expect(scheduleSubmission(presetTimeText('plus15Mins', now), now)).toEqual({ epochMillis: at(2026, 5, 14, 10, 15) });
  });
});

describe('opening time', () => {
  const now = at(2026, 5, 14, 10, 0, 30);
  it.each<[string, number | null, string]>([
    ['a future start time, to the minute', at(2026, 5, 20, 8, 5, 45), '2026-05-20T08:05'],
    ['a start time in the same minute but later', at(2026, 5, 14, 10, 0, 31), '2026-05-14T10:00'],
    ['a start time that has passed', at(2026, 5, 14, 9, 0), ''],
    ['a start time equal to now', now, ''],
    ['no start time', null, ''],
  ])('%s', (_, scheduledAt, text) => {
    expect(openingTimeText(scheduledAt, now)).toBe(text);
  });
});

describe('submission', () => {
  const now = at(2026, 5, 14, 10, 0, 30);
  it.each<[string, string, ReturnType<typeof scheduleSubmission>]>([
    ['an empty field does nothing', '', null],
    ['one minute in the past', '2026-05-14T09:59', { error: FUTURE_TIME_ERROR }],
    ['the current minute, whose start has passed', '2026-05-14T10:00', { error: FUTURE_TIME_ERROR }],
    ['a text that is no time', 'tomorrow', { error: FUTURE_TIME_ERROR }],
    ['a day the month lacks', '2026-06-31T10:00', { error: FUTURE_TIME_ERROR }],
    ['the next minute, as local epoch milliseconds', '2026-05-14T10:01', { epochMillis: Date.UTC(2026, 4, 14, 14, 1) }],
  ])('%s', (_, text, outcome) => {
    expect(scheduleSubmission(text, now)).toEqual(outcome);
  });
});
