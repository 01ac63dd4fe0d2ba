// The one notice at the top right of the window, and the texts of completion announcements.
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
