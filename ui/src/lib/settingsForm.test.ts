import { describe, expect, it } from 'vitest';
import { LANGUAGES } from '../i18n/languages';
import {
  chimeOn,
  filterLanguages,
  hardwareText,
  INITIAL_WORKING_COPY,
  noMatchText,
  sliderFill,
  speedLimitFromText,
  speedLimitText,
  themeBadgeText,
  withInteger,
  type WorkingCopy,
} from './settingsForm';

describe('the speed-limit field', () => {
  it.each([
    ['', null],
    ['0', null],
    ['-5', null],
    ['abc', null],
    ['1.9', 1],
    ['512', 512],
    [' 64', 64],
    ['12kb', 12],
  ])('"%s" reads as %s', (text, limit) => {
    expect(speedLimitFromText(text)).toBe(limit);
  });

  it.each([
    [null, ''],
    [0, ''],
    [512, '512'],
  ])('shows %s as "%s"', (limit, text) => {
    expect(speedLimitText(limit)).toBe(text);
  });
});

describe('sliders and selections', () => {
  it('read their value as a base-10 integer and leave other fields alone', () => {
    const copy = { ...INITIAL_WORKING_COPY, extra: 'kept' } as WorkingCopy;
    expect(withInteger(copy, 'max_concurrent_downloads', '07')).toEqual({ ...copy, max_concurrent_downloads: 7 });
    expect(withInteger(copy, 'default_chunks_count', '16')).toEqual({ ...copy, default_chunks_count: 16 });
    expect(withInteger(copy, 'default_chunks_count', '')).toBe(copy);
  });

  it.each([
    [1, 0],
    [10, 100],
    [15, 100],
    [0, 0],
    [4, (3 / 9) * 100],
  ])('puts the thumb for %s at %s %%', (value, fill) => {
    expect(sliderFill(value, 1, 10)).toBeCloseTo(fill);
  });
});

describe('the chime switch', () => {
  it('is on unless the copy says false, also when the field is missing', () => {
    const without: Partial<WorkingCopy> = { ...INITIAL_WORKING_COPY };
    delete without.play_completion_sound;
    expect(chimeOn(without as WorkingCopy)).toBe(true);
    expect(chimeOn({ ...INITIAL_WORKING_COPY, play_completion_sound: true })).toBe(true);
    expect(chimeOn({ ...INITIAL_WORKING_COPY, play_completion_sound: false })).toBe(false);
  });
});

describe('the language filter', () => {
  const codes = (search: string) => filterLanguages(LANGUAGES, search).map((l) => l.code);

  it.each(['', '   '])('shows every language for "%s"', (search) => {
    expect(codes(search)).toHaveLength(91);
  });

  it.each(['india', 'INDIA', ' India '])('finds by region in any case: "%s"', (search) => {
    const found = codes(search);
    expect(found).toContain('hi');
    expect(found).toEqual(LANGUAGES.filter((l) => /india/i.test(l.region) || /india/i.test(l.name)).map((l) => l.code));
  });

  it.each([
    ['deutsch', ['de']],
    ['日本', ['ja']],
    ['zh-tw', ['zh-TW']],
    ['ZH', ['zh-CN', 'zh-TW']],
    ['vatican', ['la']],
    ['klingon', []],
  ])('finds "%s" by native name, code or name', (search, expected) => {
    expect(codes(search)).toEqual(expected);
  });

  it('quotes the search exactly as typed when nothing matches', () => {
    expect(noMatchText('No language matching', ' Klingon ', 'Try searching by country, code, or native name.')).toBe(
      'No language matching " Klingon ". Try searching by country, code, or native name.',
    );
  });
});

describe('small texts', () => {
  it('names the hardware, or "System" without an OS name', () => {
    const info = { cpu_cores: 8, recommended_max_downloads: 4, recommended_chunks: 12, cpu_reason: '', chunks_reason: '', os_name: 'Linux' };
    expect(hardwareText(info)).toBe('8 Cores • Linux');
    expect(hardwareText({ ...info, os_name: '' })).toBe('8 Cores • System');
  });

  it.each([
    ['dark', 'Dark Theme'],
    ['light', 'Light Theme'],
    ['', ' Theme'],
  ])('badges the theme "%s" as "%s"', (theme, text) => {
    expect(themeBadgeText(theme)).toBe(text);
  });
});
