// Every text table, part of the page script: English from english.ts, every other language from
// tables/<code>.ts. The build hands each of those over as the JSON text of its table (see
// vite.config.ts), which costs next to nothing at start; a table becomes a map the first time its
// language is used, so switching loads nothing and each lookup reads at most two maps.
import { ENGLISH } from './english';
import type { TranslateFn } from './languageContext';

type Texts = ReadonlyMap<string, string>;

const TABLE_FILES = import.meta.glob<string>('./tables/*.ts', { eager: true, import: 'default' });

/** The language code a table file stands for: ./tables/zh-CN.ts -> zh-CN. */
export function tableCode(path: string): string {
  return path.replace(/^.*\//, '').replace(/\.ts$/, '');
}

const TABLE_JSON: ReadonlyMap<string, string> = new Map(Object.entries(TABLE_FILES).map(([path, json]) => [tableCode(path), json]));

const ENGLISH_TEXTS: Texts = new Map(Object.entries(ENGLISH));
const made = new Map<string, Texts>([['en', ENGLISH_TEXTS]]);

/** The codes that have a text table, English first. */
export const TABLE_CODES: readonly string[] = ['en', ...TABLE_JSON.keys()];

/** One language's texts, or undefined for a code without a table. */
export function tableOf(code: string): Texts | undefined {
  const known = made.get(code);
  if (known) return known;
  const json = TABLE_JSON.get(code);
  if (json === undefined) return undefined;
  const texts: Texts = new Map(Object.entries(JSON.parse(json) as Record<string, string>));
  made.set(code, texts);
  return texts;
}

/** The lookup for one language: its text, else the English one, else the fallback, else the key. */
export function translatorFor(code: string): TranslateFn {
  const table = tableOf(code) ?? ENGLISH_TEXTS;
  return (key, fallback) => table.get(key) ?? ENGLISH_TEXTS.get(key) ?? fallback ?? key;
}
