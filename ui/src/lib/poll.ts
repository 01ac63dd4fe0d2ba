// The poll reducer: folds one poll answer into the completion tracking. Polls may overlap and
// finish in any order; each answer is applied as it arrives, and the tracker is updated in the
// same step, so a download is announced at most once.
import type { DownloadItem, QueueSettings } from '../types';

export interface CompletionTracker {
  /** Ids of every download seen Completed so far, for the life of the page. */
  readonly completedIds: ReadonlySet<string>;
  /** Whether a poll has succeeded yet; the first one only records what is already complete. */
  readonly seeded: boolean;
}

export const INITIAL_TRACKER: CompletionTracker = { completedIds: new Set(), seeded: false };

export interface CompletionOutcome {
  tracker: CompletionTracker;
  /** Downloads that completed since the last applied poll, in list order. */
  newlyCompleted: DownloadItem[];
  playChime: boolean;
  showNotice: boolean;
}

export function applyPoll(
  tracker: CompletionTracker,
  list: readonly DownloadItem[],
  settings: Partial<QueueSettings> | null | undefined,
): CompletionOutcome {
  const completed = list.filter((d) => d.status === 'Completed');
  if (!tracker.seeded) {
    const completedIds = new Set(tracker.completedIds);
    for (const item of completed) completedIds.add(item.id);
    return { tracker: { completedIds, seeded: true }, newlyCompleted: [], playChime: false, showNotice: false };
  }
  const newlyCompleted: DownloadItem[] = [];
  const seen = new Set<string>();
  for (const item of completed) {
    if (tracker.completedIds.has(item.id) || seen.has(item.id)) continue;
    seen.add(item.id);
    newlyCompleted.push(item);
  }
  const any = newlyCompleted.length > 0;
  // The set is copied only when it grows: with thousands of finished downloads a copy per poll
  // would be most of the poll's work.
  const completedIds = any ? new Set([...tracker.completedIds, ...seen]) : tracker.completedIds;
  return {
    tracker: { completedIds, seeded: true },
    newlyCompleted,
    // Missing or null settings count as true.
    playChime: any && settings?.play_completion_sound !== false,
    showNotice: any && settings?.show_completion_notification !== false,
  };
}
