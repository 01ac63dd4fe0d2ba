import { act, render, renderHook, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ENGLISH } from './english';
import { LanguageProvider } from './LanguageProvider';
import type { TextKey } from './tableKeys';
import { TABLE_CODES, tableOf, translatorFor } from './translations';
import { useLanguage } from './useLanguage';

function wrapper({ children }: { children: ReactNode }) {
  return <LanguageProvider>{children}</LanguageProvider>;
}

function root() {
  const el = document.documentElement;
  return { dir: el.getAttribute('dir'), lang: el.getAttribute('lang') };
}

const ENGLISH_ONLY = ['paused', 'failed', 'retry', 'removeFromList', 'deleteFromDisk', 'saveToApply'] as const;

beforeEach(() => {
  window.localStorage.clear();
  document.documentElement.removeAttribute('dir');
  document.documentElement.removeAttribute('lang');
});

describe('choosing the language at start-up', () => {
  it('starts in English on a first run, marks the root element and stores the code', () => {
    const { result } = renderHook(() => useLanguage(), { wrapper });
    expect(result.current.lang).toBe('en');
    expect(result.current.langMeta.name).toBe('English');
    expect(root()).toEqual({ dir: 'ltr', lang: 'en' });
    expect(window.localStorage.getItem('qivo_language')).toBe('en');
  });

  it('keeps a stored code that is listed exactly so', () => {
    window.localStorage.setItem('qivo_language', 'zh-CN');
    const { result } = renderHook(() => useLanguage(), { wrapper });
    expect(result.current.lang).toBe('zh-CN');
    expect(result.current.langMeta.name).toBe('Chinese (Simplified)');
    expect(root()).toEqual({ dir: 'ltr', lang: 'zh-CN' });
    expect(window.localStorage.getItem('qivo_language')).toBe('zh-CN');
  });

  it.each(['zh-cn', 'xx', 'EN', ''])('replaces the stored code "%s" with English', (stored) => {
    window.localStorage.setItem('qivo_language', stored);
    const { result } = renderHook(() => useLanguage(), { wrapper });
    expect(result.current.lang).toBe('en');
    expect(root()).toEqual({ dir: 'ltr', lang: 'en' });
    expect(window.localStorage.getItem('qivo_language')).toBe('en');
  });

  it('starts in English when storage cannot be read', () => {
    window.localStorage.setItem('qivo_language', 'de');
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('storage is off');
    });
    const { result } = renderHook(() => useLanguage(), { wrapper });
    expect(result.current.lang).toBe('en');
    expect(result.current.t('pause')).toBe('Pause');
  });

  it('starts in a right-to-left language with the root turned', () => {
    window.localStorage.setItem('qivo_language', 'he');
    renderHook(() => useLanguage(), { wrapper });
    expect(root()).toEqual({ dir: 'rtl', lang: 'he' });
  });
});

describe('switching', () => {
  it.each(['ar', 'ur', 'he', 'fa', 'ps', 'yi'])('turns the root right to left for %s and back for German', (code) => {
    const { result } = renderHook(() => useLanguage(), { wrapper });
    act(() => result.current.setLanguage(code));
    expect(result.current.lang).toBe(code);
    expect(root()).toEqual({ dir: 'rtl', lang: code });
    expect(window.localStorage.getItem('qivo_language')).toBe(code);
    act(() => result.current.setLanguage('de'));
    expect(root()).toEqual({ dir: 'ltr', lang: 'de' });
  });

  it('redraws every view with the new texts at once', () => {
    function Label() {
      const { t } = useLanguage();
      return <span data-testid="label">{t('pauseAll', 'Pause All')}</span>;
    }
    const { result } = renderHook(() => useLanguage(), { wrapper: ({ children }) => wrapper({ children: [children, <Label key="l" />] }) });
    expect(screen.getByTestId('label').textContent).toBe('Pause All');
    act(() => result.current.setLanguage('de'));
    expect(screen.getByTestId('label').textContent).toBe(tableOf('de')?.get('pauseAll'));
  });

  it('ignores a code that is not listed, and keeps the same lookup', () => {
    const { result } = renderHook(() => useLanguage(), { wrapper });
    const before = result.current;
    act(() => result.current.setLanguage('zh-cn'));
    act(() => result.current.setLanguage('zz'));
    expect(result.current.lang).toBe('en');
    expect(result.current.t).toBe(before.t);
    expect(result.current).toBe(before);
  });

  it('still switches for this run when storage cannot be written, and says so once applied', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { result } = renderHook(() => useLanguage(), { wrapper });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    act(() => result.current.setLanguage('fr'));
    expect(result.current.lang).toBe('fr');
    expect(root()).toEqual({ dir: 'ltr', lang: 'fr' });
    expect(warn).toHaveBeenCalledWith('i18n language persistence notice:', expect.any(Error));
  });
});

describe('looking up texts', () => {
  it('takes the language table first, then English, then the fallback, then the key', () => {
    const t = translatorFor('de');
    const de = tableOf('de');
    expect(t('pause', 'ignored')).toBe(de?.get('pause'));
    expect(t('pause')).not.toBe('Pause');
    expect(t('paused', 'ignored')).toBe('Paused');
    expect(t('information', 'Notice')).toBe('Notice');
    expect(t('confirm', 'Confirmation')).toBe('Confirmation');
    expect(t('confirm', 'Confirm')).toBe('Confirm');
    expect(t('noSuchKey' as TextKey)).toBe('noSuchKey');
    expect(t('toString' as TextKey)).toBe('toString');
  });

  it('shows the six English-only texts in English in every language', () => {
    for (const code of TABLE_CODES) {
      const t = translatorFor(code);
      for (const key of ENGLISH_ONLY) expect(t(key), `${code}.${key}`).toBe(ENGLISH[key]);
    }
  });

  it('reads at most two maps per lookup', () => {
    const t = translatorFor('ja');
    const get = vi.spyOn(Map.prototype, 'get');
    t('pause');
    expect(get).toHaveBeenCalledTimes(1);
    get.mockClear();
    t('noSuchKey' as TextKey, 'Fallback');
    expect(get).toHaveBeenCalledTimes(2);
  });

  it('treats an unknown code as English', () => {
    expect(translatorFor('xx')('pause')).toBe('Pause');
  });
});

describe('useLanguage outside a provider', () => {
  it('shows fallbacks or bare keys and switches nothing', () => {
    const { result } = renderHook(() => useLanguage());
    expect(result.current.t('completed', 'Done')).toBe('Done');
    expect(result.current.t('completed')).toBe('completed');
    expect(result.current.lang).toBe('en');
    expect(result.current.langMeta.code).toBe('en');
    expect(result.current.languages).toHaveLength(91);
    act(() => result.current.setLanguage('de'));
    expect(result.current.lang).toBe('en');
    render(<span>{result.current.t('x' as TextKey, 'y')}</span>);
    expect(screen.getByText('y')).toBeInTheDocument();
  });
});
