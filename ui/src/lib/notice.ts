// The one notice at the top right of the window, and the texts of completion announcements and of
// the host's notices.
import { ENGLISH } from '../i18n/english';
import type { TranslateFn } from '../i18n/languageContext';
import type { EnglishKey } from '../i18n/tableKeys';
import type { DownloadItem } from '../types';

export type NoticeKind = 'completion' | 'information' | 'error';

export interface Notice {
  id: string;
  text: string;
  time: number;
  kind: NoticeKind;
}

export const NOTICE_MS = 6000;

export interface DesktopMessage {
  title: string;
  body: string;
}

export interface CompletionAnnouncement {
  notice: Notice;
  desktop: DesktopMessage;
}

export function completionAnnouncement(items: readonly DownloadItem[], now: number): CompletionAnnouncement | null {
  const [first] = items;
  if (!first) return null;
  if (items.length === 1) {
    return {
      notice: { id: first.id, text: first.filename, time: now, kind: 'completion' },
      desktop: { title: 'DiroZadorira: Download Complete', body: `${first.filename} has finished downloading.` },
    };
  }
  const n = items.length;
  return {
    notice: { id: `batch-${now}`, text: `${n} downloads finished successfully`, time: now, kind: 'completion' },
    desktop: { title: 'DiroZadorira: Downloads Complete', body: `${n} files have finished downloading.` },
  };
}

/** The message of a failed open action: the error's message, else its text, else the default. */
export function errorText(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === 'object' && error !== null && 'message' in error) {
    const message = (error as { message: unknown }).message;
    if (typeof message === 'string' && message) return message;
  }
  const text = error == null ? '' : String(error);
  return text || fallback;
}

/** What the host tells of the data folder's files: a save that failed, a file set aside at start. */
const HOST_NOTICE_KEYS: Readonly<Record<string, EnglishKey>> = {
  list_not_saved: 'listNotSaved',
  settings_not_saved: 'settingsNotSaved',
  list_set_aside: 'listSetAside',
  settings_set_aside: 'settingsSetAside',
};

/**
 * The error notice for a host notice: what happened in the page's language, then on its own line
 * the host's detail (the reason of the failure, or where the file's content is kept). Null for a
 * kind this page does not know.
 */
export function hostNotice(kind: string, detail: string, t: TranslateFn, now: number): Notice | null {
  const key = Object.hasOwn(HOST_NOTICE_KEYS, kind) ? HOST_NOTICE_KEYS[kind] : undefined;
  if (!key) return null;
  const what = t(key, ENGLISH[key]);
  return { id: `host-${kind}-${now}`, text: detail ? `${what}\n${detail}` : what, time: now, kind: 'error' };
}
