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

/**
 * Keys the views look up that stand in no table, not even the English one: every language shows
 * the English text the lookup passes with the key.
 */
export type NoTableKey =
  | 'support'
  | 'whatsNew'
  | 'queued'
  | 'stopDownloadConfirm'
  | 'moveUp'
  | 'moveDown'
  | 'copyUrl'
  | 'deleteFileConfirm'
  | 'fromDisk'
  | 'confirm'
  | 'stylePod'
  | 'stylePodDesc'
  | 'activeColorMode'
  | 'currentlyUsing'
  | 'darkMode'
  | 'lightMode'
  | 'switchableAnytime'
  | 'noLanguageMatching'
  | 'trySearchingCountry'
  | 'aboutWhatsNew'
  | 'noCompletedDownloads'
  | 'noActiveOrQueued'
  | 'error'
  | 'information';

/** Every key a view may look up: one of the English table, or one marked as standing in none. */
export type TextKey = EnglishKey | NoTableKey;

/** Keys a table may hold or leave out: where a table has none, its language shows the English text. */
export type OptionalKey = 'listNotSaved' | 'settingsNotSaved' | 'listSetAside' | 'settingsSetAside';

/** The keys each of the other languages' tables holds, no more and no fewer (optional ones aside). */
export type TranslatedKey = Exclude<EnglishKey, EnglishOnlyKey | OptionalKey>;

/** One language's table; a missing or an extra key fails the type check. */
export type TranslationTable = { readonly [K in TranslatedKey]: string } & { readonly [K in OptionalKey]?: string };
