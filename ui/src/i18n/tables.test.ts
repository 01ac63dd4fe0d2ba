// Every translation table, as the page script loads it.
import { describe, expect, it } from 'vitest';
import { foreignLetters, hasOwnScript } from '../test/languageScripts';
import { ENGLISH } from './english';
import { LANGUAGES } from './languages';
import { TABLE_CODES, tableOf } from './translations';

const ENGLISH_ONLY = ['paused', 'failed', 'retry', 'removeFromList', 'deleteFromDisk', 'saveToApply'];
// Texts a table may leave out; its language then shows them in English.
const OPTIONAL = ['listNotSaved', 'settingsNotSaved', 'listSetAside', 'settingsSetAside'];
const TRANSLATED_KEYS = Object.keys(ENGLISH).filter((k) => !ENGLISH_ONLY.includes(k) && !OPTIONAL.includes(k));

const every = TABLE_CODES.map((code): [string, ReadonlyMap<string, string>] => [code, tableOf(code) ?? new Map()]);
const tables = every.filter(([code]) => code !== 'en');

// Names and technical tokens that a translation may keep as they are.
const KEPT_AS_IS = /DiroZadorira|SHA-256|MD5|URLs?|3D|WebGL|CPU|KB\/s|i18n|ETA|\.txt|\.csv|\d+x|\d+/g;

/** A text that is nothing but kept tokens, digits, blanks and punctuation. */
function onlyKeptTokens(text: string): boolean {
  return !/\p{L}/u.test(text.replace(KEPT_AS_IS, ''));
}

// A real translation leaves few texts as the English ones; a table mostly copied from English
// exceeds this share by far.
const MAX_ENGLISH_COPIES = 0.1;

function englishCopies(table: ReadonlyMap<string, string>): string[] {
  const english: Readonly<Record<string, string>> = ENGLISH;
  return TRANSLATED_KEYS.filter((key) => {
    const text = table.get(key) ?? '';
    return text.trim().toLowerCase() === english[key]?.trim().toLowerCase() && !onlyKeptTokens(text);
  });
}

describe('translation tables', () => {
  it('has a table for every listed language but English, and none for an unlisted code', () => {
    const listed = LANGUAGES.map((l) => l.code).filter((c) => c !== 'en');
    const missing = listed.filter((c) => !TABLE_CODES.includes(c));
    expect(missing, `languages without a table: ${missing.join(' ')}`).toEqual([]);
    expect(tables.map(([code]) => code).filter((c) => !listed.includes(c))).toEqual([]);
  });

  it('counts 163 English keys, 153 of them translated in every table and 4 where a table has them', () => {
    expect(Object.keys(ENGLISH)).toHaveLength(163);
    expect(TRANSLATED_KEYS).toHaveLength(153);
    expect(OPTIONAL.every((k) => k in ENGLISH)).toBe(true);
  });

  it.each(tables)('%s holds exactly the 153 translated keys, and optional ones only', (_code, table) => {
    const keys = [...table.keys()];
    expect(keys.filter((k) => !OPTIONAL.includes(k)).sort()).toEqual([...TRANSLATED_KEYS].sort());
  });

  it('has the optional texts in Arabic', () => {
    const arabic = tableOf('ar');
    for (const key of OPTIONAL) expect(arabic?.get(key), key).toMatch(/\p{Script=Arabic}/u);
  });

  it.each(every)('%s holds plain, non-empty texts', (code, table) => {
    for (const [key, text] of table) {
      const where = `${code}.${key}: ${JSON.stringify(text)}`;
      expect(text.trim(), where).not.toBe('');
      expect(text, where).toBe(text.trim());
      // No markup, no placeholders, no line breaks or tabs.
      expect(text, where).not.toMatch(/[<>{}\n\r\t\u2028\u2029]|%[sd]|&[a-z]+;|\$\{/);
    }
  });

  it.each(tables)('%s is written in its own script', (code, table) => {
    for (const [key, text] of table) {
      const where = `${code}.${key}: ${text}`;
      expect(foreignLetters(code, text), where).toEqual([]);
      if (!onlyKeptTokens(text)) expect(hasOwnScript(code, text), where).toBe(true);
    }
  });

  it.each(tables)('%s is not mostly copied from English', (code, table) => {
    const copies = englishCopies(table);
    expect(copies.length / TRANSLATED_KEYS.length, `${code} keeps English for ${copies.join(', ')}`).toBeLessThanOrEqual(
      MAX_ENGLISH_COPIES,
    );
  });

  it('spots a table copied from English', () => {
    const english: Readonly<Record<string, string>> = ENGLISH;
    const copied = new Map(TRANSLATED_KEYS.map((k) => [k, english[k] ?? '']));
    expect(englishCopies(copied).length / TRANSLATED_KEYS.length).toBeGreaterThan(0.9);
    expect(onlyKeptTokens('SHA-256 (MD5) 3D DiroZadorira: 12x')).toBe(true);
    expect(onlyKeptTokens('Calculate MD5')).toBe(false);
  });
});
