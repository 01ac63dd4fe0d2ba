import type { ENGLISH } from './english';

/** Every key of the English table. */
export type EnglishKey = keyof typeof ENGLISH;

/** Keys that exist only in English: every other language shows their English text. */
export type EnglishOnlyKey =
  | 'paused'
  | 'failed'
  | 'retry'
  | 'removeFromList'
  | 'deleteFromDisk'
  | 'saveToApply';

/** Keys a table may hold or leave out: where a table has none, its language shows the English text. */
export type OptionalKey = 'listNotSaved' | 'settingsNotSaved' | 'listSetAside' | 'settingsSetAside';

/** The keys each of the other languages' tables holds, no more and no fewer (optional ones aside). */
export type TranslatedKey = Exclude<EnglishKey, EnglishOnlyKey | OptionalKey>;

/** One language's table; a missing or an extra key fails the type check. */
export type TranslationTable = { readonly [K in TranslatedKey]: string } & { readonly [K in OptionalKey]?: string };
