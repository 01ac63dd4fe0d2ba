// The display languages offered by the settings dialog, in the order it lists them. The first
// record is the default and stands in for any code that is not listed.
export interface Language {
  code: string;
  name: string;
  nativeName: string;
  dir: 'ltr' | 'rtl';
  region: string;
}

export const LANGUAGES: readonly Language[] = [
  { code: 'en', name: 'English', nativeName: 'English', dir: 'ltr', region: 'US/UK' },
];

export const DEFAULT_LANGUAGE = LANGUAGES[0] as Language;

export function findLanguage(code: string): Language | undefined {
  return LANGUAGES.find((l) => l.code === code);
}
