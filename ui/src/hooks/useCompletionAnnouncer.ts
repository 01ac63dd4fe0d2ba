import { useCallback } from 'react';
import { playCompletionChime } from '../lib/chime';
import { showDesktopNotification } from '../lib/desktopNotification';
import { completionAnnouncement, type Notice } from '../lib/notice';
import type { CompletionOutcome } from '../lib/poll';

/** What a poll's newly completed downloads call for: the chime, the page's notice, the desktop notification. */
export function useCompletionAnnouncer(showNotice: (notice: Notice) => void) {
  return useCallback(
    (outcome: CompletionOutcome) => {
      if (outcome.playChime) playCompletionChime();
      if (!outcome.showNotice) return;
      const announcement = completionAnnouncement(outcome.newlyCompleted, Date.now());
      if (!announcement) return;
      showNotice(announcement.notice);
      showDesktopNotification(announcement.desktop);
    },
    [showNotice],
  );
}
