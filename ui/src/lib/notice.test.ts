import { describe, expect, it } from 'vitest';
import { ENGLISH } from '../i18n/english';
import { hostNotice } from './notice';

const english = (key: string, fallback?: string) => fallback ?? key;

describe('hostNotice', () => {
  it.each([
    ['list_not_saved', ENGLISH.listNotSaved],
    ['settings_not_saved', ENGLISH.settingsNotSaved],
    ['list_set_aside', ENGLISH.listSetAside],
    ['settings_set_aside', ENGLISH.settingsSetAside],
  ])('%s is an error notice: what happened, then the detail on its own line', (kind, text) => {
    expect(hostNotice(kind, '/d/x', english, 5)).toEqual({ id: `host-${kind}-5`, text: `${text}\n/d/x`, time: 5, kind: 'error' });
    expect(hostNotice(kind, '', english, 5)?.text).toBe(text);
  });

  it.each(['', 'List_Not_Saved', '__proto__', 'constructor', 'toString', 'hasOwnProperty'])('ignores the kind %j', (kind) => {
    expect(hostNotice(kind, 'detail', english, 5)).toBeNull();
  });
});
