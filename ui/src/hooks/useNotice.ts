import { useCallback, useEffect, useState } from 'react';
import { NOTICE_MS, type Notice } from '../lib/notice';

interface NoticeState {
  notice: Notice | null;
  /** Queued notices, shown in turn once the one on screen has gone. */
  waiting: readonly Notice[];
}

const nextInLine = (s: NoticeState): NoticeState => ({ notice: s.waiting[0] ?? null, waiting: s.waiting.slice(1) });

/**
 * The one notice on screen: a new notice replaces the current one and restarts its 6 s. A queued
 * notice (one the user must not miss, such as the host's) waits instead until the screen is free.
 */
export function useNotice() {
  const [state, setState] = useState<NoticeState>({ notice: null, waiting: [] });
  const { notice } = state;

  useEffect(() => {
    if (!notice) return undefined;
    const timer = setTimeout(() => setState(nextInLine), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice]);

  const showNotice = useCallback((next: Notice) => setState((s) => ({ ...s, notice: next })), []);
  const queueNotice = useCallback(
    (next: Notice) => setState((s) => (s.notice ? { ...s, waiting: [...s.waiting, next] } : { ...s, notice: next })),
    [],
  );
  const dismissNotice = useCallback(() => setState(nextInLine), []);

  return { notice, showNotice, queueNotice, dismissNotice };
}
