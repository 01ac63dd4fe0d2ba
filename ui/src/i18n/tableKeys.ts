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

/** The keys each of the other languages' tables holds, no more and no fewer. */
export type TranslatedKey = Exclude<EnglishKey, EnglishOnlyKey>;

/** One language's table; a missing or an extra key fails the type check. */
export type TranslationTable = { readonly [K in TranslatedKey]: string };
