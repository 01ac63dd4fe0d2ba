// The writing system each display language uses, for tests that check a text is written in its
// language's own script. Latin letters are allowed beside any script (product name, URL, MD5...).

const SCRIPTS: Readonly<Record<string, readonly string[]>> = {
  ru: ['Cyrillic'], uk: ['Cyrillic'], bg: ['Cyrillic'], sr: ['Cyrillic'], mk: ['Cyrillic'], be: ['Cyrillic'],
  kk: ['Cyrillic'], mn: ['Cyrillic'], tt: ['Cyrillic'], tg: ['Cyrillic'], ky: ['Cyrillic'],
  el: ['Greek'],
  'zh-CN': ['Han'], 'zh-TW': ['Han'], ja: ['Han', 'Hiragana', 'Katakana'], ko: ['Hangul'],
  hi: ['Devanagari'], mr: ['Devanagari'], ne: ['Devanagari'],
  ar: ['Arabic'], ur: ['Arabic'], fa: ['Arabic'], ps: ['Arabic'],
  bn: ['Bengali'], as: ['Bengali'], pa: ['Gurmukhi'], gu: ['Gujarati'], or: ['Oriya'],
  te: ['Telugu'], ta: ['Tamil'], kn: ['Kannada'], ml: ['Malayalam'], si: ['Sinhala'],
  th: ['Thai'], lo: ['Lao'], km: ['Khmer'], my: ['Myanmar'],
  he: ['Hebrew'], yi: ['Hebrew'],
  ka: ['Georgian'], hy: ['Armenian'], am: ['Ethiopic'],
};

/** The scripts of a language's own letters (Latin for every language not named above). */
export function scriptsOf(code: string): readonly string[] {
  return SCRIPTS[code] ?? ['Latin'];
}

function letterPattern(scripts: readonly string[]): RegExp {
  return new RegExp(`[${scripts.map((s) => `\\p{Script=${s}}`).join('')}]`, 'u');
}

/** Letters of `text` that belong neither to the language's scripts nor to Latin. */
export function foreignLetters(code: string, text: string): string[] {
  // Letters shared by several scripts (the Japanese long-vowel mark, the Arabic tatweel) are
  // "Common"; combining marks are not letters at all.
  const own = letterPattern([...scriptsOf(code), 'Latin', 'Common', 'Inherited']);
  return [...text].filter((c) => /\p{L}/u.test(c) && !own.test(c));
}

/** Whether `text` holds at least one letter of the language's own script. */
export function hasOwnScript(code: string, text: string): boolean {
  return letterPattern(scriptsOf(code)).test(text);
}
