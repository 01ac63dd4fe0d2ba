import { useCallback, useLayoutEffect, useState } from 'react';

export const THEME_STORAGE_KEY = 'qivo_theme';

function storedTheme(): string {
  try {
    return window.localStorage.getItem(THEME_STORAGE_KEY) ?? 'light';
  } catch {
    return 'light';
  }
}

/** The theme text ("light" or "dark"), mirrored on the root element's `dark` class and in storage. */
export function useTheme() {
  const [theme, setTheme] = useState(storedTheme);

  // Before the browser paints: the sheet's dark variants follow the root class, so a class set
  // after paint would show one frame of the new views in the old theme.
  useLayoutEffect(() => {
    document.documentElement.classList.toggle('dark', theme === 'dark');
    try {
      window.localStorage.setItem(THEME_STORAGE_KEY, theme);
    } catch {
      // Storage may be unavailable; the theme still applies for this run.
    }
  }, [theme]);

  const toggleTheme = useCallback(() => setTheme((t) => (t === 'light' ? 'dark' : 'light')), []);

  return { theme, isDark: theme === 'dark', toggleTheme };
}
