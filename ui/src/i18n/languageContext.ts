import { createContext } from 'react';
import { DEFAULT_LANGUAGE, LANGUAGES, type Language } from './languages';
import type { TextKey } from './tableKeys';

export type TranslateFn = (key: TextKey, fallback?: string) => string;

export interface LanguageContextValue {
  lang: string;
  langMeta: Language;
  setLanguage: (code: string) => void;
  t: TranslateFn;
  languages: readonly Language[];
}

/** What a view sees outside any provider: fallbacks (or bare keys), and a switch that does nothing. */
export const STANDALONE_LANGUAGE: LanguageContextValue = {
  lang: 'en',
  langMeta: DEFAULT_LANGUAGE,
  setLanguage: () => {},
  t: (key, fallback) => fallback ?? key,
  languages: LANGUAGES,
};

export const LanguageContext = createContext<LanguageContextValue>(STANDALONE_LANGUAGE);
