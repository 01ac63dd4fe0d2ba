// What the application view derives from the polled list: tab counts, the shown list (tab and
// search) and the selection.
import type { DownloadItem, DownloadStatus } from '../types';

export type TabId = 'all' | 'downloading' | 'queued' | 'completed' | 'paused';

export const TAB_IDS: readonly TabId[] = ['all', 'downloading', 'queued', 'completed', 'paused'];

const TAB_STATUSES: Record<Exclude<TabId, 'all'>, readonly DownloadStatus[]> = {
  downloading: ['Downloading'],
  queued: ['Queued', 'Scheduled'],
  completed: ['Completed'],
  paused: ['Paused', 'Failed'],
};

export type TabCounts = Record<TabId, number>;

export function inTab(item: DownloadItem, tab: TabId): boolean {
  return tab === 'all' || TAB_STATUSES[tab].includes(item.status);
}

export function tabCounts(list: readonly DownloadItem[]): TabCounts {
  const counts = { all: 0, downloading: 0, queued: 0, completed: 0, paused: 0 };
  for (const tab of TAB_IDS) counts[tab] = list.filter((d) => inTab(d, tab)).length;
  return counts;
}

/**
 * Items of the tab whose filename or url contains the search text, case-insensitively. The text
 * is not trimmed (its blanks count), but a text of blanks alone filters nothing.
 */
export function shownList(list: readonly DownloadItem[], tab: TabId, search: string): DownloadItem[] {
  const needle = search.toLowerCase();
  const searching = search.trim() !== '';
  return list.filter(
    (d) =>
      inTab(d, tab) &&
      (!searching || d.filename.toLowerCase().includes(needle) || d.url.toLowerCase().includes(needle)),
  );
}

/** The selected item in the whole list, else the first item, else none. */
export function selectedDownload(list: readonly DownloadItem[], selectedId: string | null): DownloadItem | null {
  return list.find((d) => d.id === selectedId) ?? list[0] ?? null;
}

/** After a poll: keep a selection that is still listed, else the first Downloading item, else the first. */
export function nextSelectedId(selectedId: string | null, list: readonly DownloadItem[]): string | null {
  if (selectedId !== null && list.some((d) => d.id === selectedId)) return selectedId;
  return (list.find((d) => d.status === 'Downloading') ?? list[0])?.id ?? null;
}

/** An id the page selected itself (a row click, a new download), and how many polls were sent before. */
export interface SelectionPin {
  id: string;
  pollsBefore: number;
}

/**
 * The selection after the answer of poll number `pollNumber` (counted from 1 as sent). An answer
 * to a poll sent before the page made its selection may not know the selected download yet (one
 * just added), so it leaves that selection alone; later answers judge it as nextSelectedId does.
 */
export function selectionAfterPoll(
  selectedId: string | null,
  list: readonly DownloadItem[],
  pin: SelectionPin | null,
  pollNumber: number,
): string | null {
  if (pin !== null && selectedId === pin.id && pollNumber <= pin.pollsBefore) return selectedId;
  return nextSelectedId(selectedId, list);
}

export function hasCompleted(list: readonly DownloadItem[]): boolean {
  return list.some((d) => d.status === 'Completed');
}

/** Whether Cancel All has anything to act on: Failed and Completed items do not count. */
export function hasCancellable(list: readonly DownloadItem[]): boolean {
  return list.some((d) => ['Downloading', 'Queued', 'Paused', 'Scheduled'].includes(d.status));
}
