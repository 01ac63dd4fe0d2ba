import { describe, expect, it } from 'vitest';
import { foreignLetters, hasOwnScript, scriptsOf } from '../test/languageScripts';
import { DEFAULT_LANGUAGE, findLanguage, LANGUAGES } from './languages';

const CODES = [
  'en', 'es', 'fr', 'de', 'it', 'pt', 'ru', 'zh-CN', 'zh-TW', 'ja', 'ko', 'hi', 'ar', 'bn', 'pa', 'mr', 'te', 'ta', 'gu',
  'ur', 'tr', 'vi', 'th', 'id', 'ms', 'nl', 'pl', 'uk', 'ro', 'el', 'cs', 'sv', 'hu', 'he', 'da', 'fi', 'no', 'sk', 'bg',
  'hr', 'sr', 'fa', 'tl', 'sw', 'my', 'km', 'lo', 'ne', 'si', 'kn', 'ml', 'or', 'as', 'ps', 'ku', 'kk', 'uz', 'az', 'ka',
  'hy', 'mn', 'am', 'so', 'zu', 'xh', 'af', 'is', 'lt', 'lv', 'et', 'sl', 'sq', 'mk', 'bs', 'eu', 'gl', 'ca', 'cy', 'ga',
  'mt', 'eo', 'la', 'yi', 'be', 'tt', 'tg', 'ky', 'tk', 'ha', 'yo', 'ig',
];

describe('the language list', () => {
  it('holds the 91 codes in their order, English first as the default', () => {
    expect(LANGUAGES.map((l) => l.code)).toEqual(CODES);
    expect(CODES).toHaveLength(91);
    expect(DEFAULT_LANGUAGE.code).toBe('en');
  });

  it('writes exactly six languages right to left', () => {
    expect(LANGUAGES.filter((l) => l.dir === 'rtl').map((l) => l.code)).toEqual(['ar', 'ur', 'he', 'fa', 'ps', 'yi']);
    expect(LANGUAGES.every((l) => l.dir === 'ltr' || l.dir === 'rtl')).toBe(true);
  });

  it.each([
    ['en', 'English', 'English', 'US/UK'],
    ['zh-CN', 'Chinese (Simplified)', '简体中文', 'China'],
    ['zh-TW', 'Chinese (Traditional)', '繁體中文', 'Taiwan / HK'],
    ['ar', 'Arabic', 'العربية', 'Middle East / North Africa'],
    ['tl', 'Filipino', 'Filipino', 'Philippines'],
    ['eo', 'Esperanto', 'Esperanto', 'International'],
    ['la', 'Latin', 'Latina', 'Vatican'],
    ['yi', 'Yiddish', 'ייִדיש', 'Ashkenazi'],
  ])('gives %s the name %s, the native name %s and the region %s', (code, name, nativeName, region) => {
    expect(findLanguage(code)).toMatchObject({ code, name, nativeName, region });
  });

  it('names every language in English, in its own script, and by region, without stray blanks', () => {
    for (const l of LANGUAGES) {
      for (const text of [l.name, l.nativeName, l.region]) {
        expect(text, l.code).not.toBe('');
        expect(text, l.code).toBe(text.trim());
      }
      expect(l.name, l.code).toMatch(/^[A-Za-z ()]+$/);
      expect(hasOwnScript(l.code, l.nativeName), `${l.code} ${l.nativeName} in ${scriptsOf(l.code).join('/')}`).toBe(true);
      expect(foreignLetters(l.code, l.nativeName), l.code).toEqual([]);
    }
    expect(new Set(LANGUAGES.map((l) => l.name)).size).toBe(91);
  });

  it('finds codes exactly as listed, letter case included', () => {
    expect(findLanguage('zh-CN')?.name).toBe('Chinese (Simplified)');
    expect(findLanguage('zh-cn')).toBeUndefined();
    expect(findLanguage('EN')).toBeUndefined();
    expect(findLanguage('constructor')).toBeUndefined();
  });
});
