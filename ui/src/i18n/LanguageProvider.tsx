import { useCallback, useLayoutEffect, useMemo, useState, type ReactNode } from 'react';
import { LanguageContext, type LanguageContextValue } from './languageContext';
import { DEFAULT_LANGUAGE, findLanguage, LANGUAGES } from './languages';
import { translatorFor } from './translations';

export const LANGUAGE_STORAGE_KEY = 'qivo_language';

/** The stored code when it is listed exactly as stored; English otherwise, or when storage fails. */
export function initialLanguage(): string {
  try {
    const stored = window.localStorage.getItem(LANGUAGE_STORAGE_KEY);
    if (stored !== null && findLanguage(stored)) return stored;
  } catch {
    // Unreadable storage: start in English.
  }
  return DEFAULT_LANGUAGE.code;
}

/** Marks the root element with the language's code and writing direction. */
export function applyLanguageToRoot(code: string): void {
  const root = document.documentElement;
  root.setAttribute('dir', findLanguage(code)?.dir ?? 'ltr');
  root.setAttribute('lang', code);
}

export function LanguageProvider({ children }: { children: ReactNode }) {
  const [lang, setLang] = useState(initialLanguage);

  // Before the first paint, so a right-to-left page never shows a left-to-right frame. (The page
  // also marks the root before its first render: views that measure their layout in their own
  // layout effects, which run before this one, then lay out with the language's fonts.)
  useLayoutEffect(() => {
    try {
      applyLanguageToRoot(lang);
      window.localStorage.setItem(LANGUAGE_STORAGE_KEY, lang);
    } catch (error) {
      console.warn('i18n language persistence notice:', error);
    }
  }, [lang]);

  const setLanguage = useCallback((code: string) => {
    if (!findLanguage(code)) return;
    try {
      window.localStorage.setItem(LANGUAGE_STORAGE_KEY, code);
    } catch {
      // The switch still holds for this run.
    }
    setLang(code);
  }, []);

  const value = useMemo<LanguageContextValue>(
    () => ({
      lang,
      langMeta: findLanguage(lang) ?? DEFAULT_LANGUAGE,
      setLanguage,
      t: translatorFor(lang),
      languages: LANGUAGES,
    }),
    [lang, setLanguage],
  );

  return <LanguageContext.Provider value={value}>{children}</LanguageContext.Provider>;
}
