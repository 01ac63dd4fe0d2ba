import { useContext } from 'react';
import { LanguageContext, type LanguageContextValue } from './languageContext';

export function useLanguage(): LanguageContextValue {
  return useContext(LanguageContext);
}
