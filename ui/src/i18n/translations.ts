// Every text table, loaded with the page script: English from english.ts, every other language
// from tables/<code>.ts (default export, typed TranslationTable). Nothing loads on demand.
import { ENGLISH } from './english';
import type { TranslateFn } from './languageContext';
import type { TranslationTable } from './tableKeys';

type Texts = ReadonlyMap<string, string>;

const TABLE_FILES = import.meta.glob<TranslationTable>('./tables/*.ts', { eager: true, import: 'default' });

/** The language code a table file stands for: ./tables/zh-CN.ts -> zh-CN. */
export function tableCode(path: string): string {
  return path.replace(/^.*\//, '').replace(/\.ts$/, '');
}

const ENGLISH_TEXTS: Texts = new Map(Object.entries(ENGLISH));

/** Text tables by language code. A code without a table shows English. */
export const TRANSLATIONS: ReadonlyMap<string, Texts> = new Map<string, Texts>([
  ['en', ENGLISH_TEXTS],
  ...Object.entries(TABLE_FILES).map(([path, table]): [string, Texts] => [tableCode(path), new Map(Object.entries(table))]),
]);

/**
 * The lookup for one language: its text, else the English one, else the fallback, else the key.
 * The table is found once here, so each lookup reads at most two maps.
 */
export function translatorFor(code: string): TranslateFn {
  const table = TRANSLATIONS.get(code) ?? ENGLISH_TEXTS;
  return (key, fallback) => table.get(key) ?? ENGLISH_TEXTS.get(key) ?? fallback ?? key;
}
