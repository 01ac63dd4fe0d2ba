import { act, render, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { beforeEach, describe, expect, it } from 'vitest';
import { ENGLISH } from './english';
import { LanguageProvider } from './LanguageProvider';
import { useLanguage } from './useLanguage';

function wrapper({ children }: { children: ReactNode }) {
  return <LanguageProvider>{children}</LanguageProvider>;
}

beforeEach(() => {
  window.localStorage.clear();
  document.documentElement.removeAttribute('dir');
  document.documentElement.removeAttribute('lang');
});

describe('LanguageProvider', () => {
  it('starts in English, marks the root element and stores the code', () => {
    const { result } = renderHook(() => useLanguage(), { wrapper });
    expect(result.current.lang).toBe('en');
    expect(result.current.langMeta.name).toBe('English');
    expect(document.documentElement.getAttribute('dir')).toBe('ltr');
    expect(document.documentElement.getAttribute('lang')).toBe('en');
    expect(window.localStorage.getItem('qivo_language')).toBe('en');
  });

  it.each(['xx', 'EN', ''])('replaces an unknown stored code "%s" with English', (stored) => {
    window.localStorage.setItem('qivo_language', stored);
    const { result } = renderHook(() => useLanguage(), { wrapper });
    expect(result.current.lang).toBe('en');
    expect(window.localStorage.getItem('qivo_language')).toBe('en');
  });

  it('looks up table texts first, then the fallback, then the key', () => {
    const { result } = renderHook(() => useLanguage(), { wrapper });
    const { t } = result.current;
    expect(t('completed', 'ignored')).toBe('Completed');
    expect(t('information', 'Notice')).toBe('Notice');
    expect(t('confirm', 'Confirmation')).toBe('Confirmation');
    expect(t('confirm', 'Confirm')).toBe('Confirm');
    expect(t('noSuchKey')).toBe('noSuchKey');
  });

  it('ignores a switch to a language that is not listed', () => {
    const { result } = renderHook(() => useLanguage(), { wrapper });
    const before = result.current;
    act(() => result.current.setLanguage('zz'));
    expect(result.current.lang).toBe('en');
    expect(result.current.t).toBe(before.t);
  });

  it('holds the English table of 159 keys', () => {
    expect(Object.keys(ENGLISH)).toHaveLength(159);
  });
});

describe('useLanguage outside a provider', () => {
  it('shows fallbacks or bare keys and switches nothing', () => {
    const { result } = renderHook(() => useLanguage());
    expect(result.current.t('completed', 'Done')).toBe('Done');
    expect(result.current.t('completed')).toBe('completed');
    expect(result.current.lang).toBe('en');
    render(<span>{result.current.t('x', 'y')}</span>);
  });
});
