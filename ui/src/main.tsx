import '@fontsource/arimo/400.css';
import '@fontsource/arimo/500.css';
import '@fontsource/arimo/600.css';
import '@fontsource/arimo/700.css';
import '@fontsource/jetbrains-mono/400.css';
import '@fontsource/jetbrains-mono/500.css';
import '@fontsource/jetbrains-mono/600.css';
import '@fontsource/jetbrains-mono/700.css';
import '@fontsource/plus-jakarta-sans/400.css';
import '@fontsource/plus-jakarta-sans/500.css';
import '@fontsource/plus-jakarta-sans/600.css';
import '@fontsource/plus-jakarta-sans/700.css';
import '@fontsource/plus-jakarta-sans/800.css';
import '../generated/script-fonts/script-fonts.css';
import './styles/index.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './components/App';
import { ErrorBoundary } from './components/ErrorBoundary';
import { THEME_STORAGE_KEY } from './hooks/useTheme';
import { applyLanguageToRoot, initialLanguage, LanguageProvider } from './i18n/LanguageProvider';
import { tableOf } from './i18n/translations';
import { DownloadService, startDemoModeIfNotHosted } from './services/downloadService';

// The Han face of each language that has its own glyph forms; the style sheet picks the same one.
const HAN_FACES: Readonly<Record<string, string>> = { 'zh-TW': 'DZ Han TC', ja: 'DZ Han JP', ko: 'DZ Hangul' };

/**
 * Asks for the faces of the current language's scripts while the page script still runs, so they
 * are there when the first frame is laid out instead of being fetched by it. Each script face
 * loads only for letters of its script: an English page asks for none.
 */
function loadLanguageFonts(code: string) {
  const texts = tableOf(code);
  if (!texts || typeof document.fonts?.load !== 'function') return;
  const sample = [...texts.values()].join('');
  // Latin letters come from the fonts named around the script faces.
  if (!/[^\u0020-\u024f\u2000-\u206f\s]/u.test(sample)) return;
  const families = `'DZ Scripts', '${HAN_FACES[code] ?? 'DZ Han SC'}'`;
  for (const weight of [400, 700]) {
    document.fonts.load(`${weight} 16px ${families}`, sample).catch(() => {
      // The page shows the fallback font instead.
    });
  }
}

/** The stored theme holds from the first frame on; the theme hook keeps it in step from then. */
function applyStoredTheme() {
  try {
    document.documentElement.classList.toggle('dark', window.localStorage.getItem(THEME_STORAGE_KEY) === 'dark');
  } catch {
    // Unreadable storage: the light theme, as the hook decides too.
  }
}

applyStoredTheme();
applyLanguageToRoot(initialLanguage());
loadLanguageFonts(initialLanguage());
startDemoModeIfNotHosted();

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <ErrorBoundary>
        <LanguageProvider>
          <App service={DownloadService} />
        </LanguageProvider>
      </ErrorBoundary>
    </StrictMode>,
  );
}
