import { afterAll, describe, expect, it, vi } from 'vitest';
import { localTimeText, missingTimeText, parseLocalDateTime } from './localTime';

// A zone far from UTC, so that reading or writing through UTC would be hours off. Set while the
// file loads, before the tables below build their dates.
vi.stubEnv('TZ', 'America/New_York');
afterAll(() => {
  vi.unstubAllEnvs();
});

function yearNinetyNine(): Date {
  const d = new Date(2030, 2, 1, 0, 0);
  d.setFullYear(99);
  return d;
}

describe('localTimeText', () => {
  it.each([
    ['drops seconds and milliseconds', new Date(2026, 11, 31, 2, 0, 59, 999), '2026-12-31T02:00'],
    ['pads month, day, hours and minutes', new Date(2030, 0, 5, 9, 7), '2030-01-05T09:07'],
    ['pads the year to four digits', yearNinetyNine(), '0099-03-01T00:00'],
    ['writes local, not UTC, time', new Date(Date.UTC(2030, 0, 31, 14, 5)), '2030-01-31T09:05'],
  ])('%s', (_, date, text) => {
    expect(localTimeText(date.getTime())).toBe(text);
  });

  it('reads back to the same minute', () => {
    const at = new Date(2031, 6, 4, 23, 59).getTime();
    expect(parseLocalDateTime(localTimeText(at + 42_123))).toBe(at);
  });
});

describe('parseLocalDateTime', () => {
  it('reads the field text as local time', () => {
    expect(parseLocalDateTime('2030-01-31T09:05')).toBe(Date.UTC(2030, 0, 31, 14, 5));
    expect(parseLocalDateTime('2030-07-01T09:05:30')).toBe(Date.UTC(2030, 6, 1, 13, 5, 30));
    // As typed into the text field, with a blank between date and time.
    expect(parseLocalDateTime('2030-01-31 09:05')).toBe(Date.UTC(2030, 0, 31, 14, 5));
    // Two-digit years stay in the first century rather than becoming 19xx.
    expect(new Date(parseLocalDateTime('0099-03-01T00:00')).getFullYear()).toBe(99);
  });

  it.each(['', 'garbage', '2030-02-30T10:00', '2030-13-01T00:00', '2030-01-01T24:00', '2030-1-1T1:1', '2030-01-01  10:00', '2030-01-01'])(
    '"%s" is not a time',
    (text) => {
      expect(parseLocalDateTime(text)).toBeNaN();
    },
  );
});


describe('missingTimeText', () => {
  it.each([
    ['nothing typed', '', null],
    ['a whole time', '2030-01-31 09:05', null],
    ['a whole time in field form', '2030-01-31T09:05', null],
    ['the date alone', '2030-01-31', 'Add the time of day (HH:MM) after the date'],
    ['the hour alone', '2030-01-31 09', 'Complete the time of day as HH:MM'],
    ['a minute short', '2030-01-31 09:0', 'Complete the time of day as HH:MM'],
    ['a day past the month', '2030-02-30 09:05', 'This date or time does not exist'],
    ['half a date', '2030-01', 'Type the date and time as YYYY-MM-DD HH:MM'],
    ['another order', '31.01.2030 09:05', 'Type the date and time as YYYY-MM-DD HH:MM'],
  ])('%s', (_, typed, text) => {
    expect(missingTimeText(typed)).toBe(text);
  });
});
