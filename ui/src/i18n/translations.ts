import { ENGLISH } from './english';

/** Text tables by language code. Languages without a table here fall back to English. */
export const TRANSLATIONS: Readonly<Record<string, Readonly<Record<string, string>>>> = {
  en: ENGLISH,
};

/** The current language's text, else the English one, else the fallback, else the key. */
export function lookup(code: string, key: string, fallback?: string): string {
  const english: Readonly<Record<string, string>> = ENGLISH;
  return TRANSLATIONS[code]?.[key] ?? english[key] ?? fallback ?? key;
}
