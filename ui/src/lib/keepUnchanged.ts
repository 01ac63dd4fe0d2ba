// Keeps what a poll did not change: an item equal in every field to the one the page already holds
// keeps that object, and a list with nothing changed keeps its array, so the rows (memoised on
// their item) and everything derived from the list only do work for what changed.
import { blankDownload, EMPTY_STATS, type ChunkInfo, type DownloadItem, type GlobalStats } from '../types';

function sameChunks(a: readonly ChunkInfo[], b: readonly ChunkInfo[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const x = a[i];
    const y = b[i];
    if (
      !x ||
      !y ||
      x.index !== y.index ||
      x.start_byte !== y.start_byte ||
      x.end_byte !== y.end_byte ||
      x.current_byte !== y.current_byte ||
      x.speed_bps !== y.speed_bps ||
      x.status !== y.status
    ) {
      return false;
    }
  }
  return true;
}

// The fields whose values are lists or objects, each with its own comparison; a new one of them
// fails to type-check until it has one here. Every other field is compared as a plain value.
type PlainField = {
  [K in keyof DownloadItem]: DownloadItem[K] extends string | number | boolean | null ? K : never;
}[keyof DownloadItem];
const NESTED_FIELDS: Record<Exclude<keyof DownloadItem, PlainField>, (a: DownloadItem, b: DownloadItem) => boolean> = {
  chunks: (a, b) => sameChunks(a.chunks, b.chunks),
};
const PLAIN_FIELDS = Object.keys(blankDownload()).filter(
  (key): key is PlainField => !(key in NESTED_FIELDS),
);
const NESTED_COMPARERS = Object.values(NESTED_FIELDS);

export function sameItem(a: DownloadItem, b: DownloadItem): boolean {
  for (const key of PLAIN_FIELDS) if (a[key] !== b[key]) return false;
  for (const same of NESTED_COMPARERS) if (!same(a, b)) return false;
  return true;
}

export function keepUnchanged(previous: DownloadItem[], next: DownloadItem[]): DownloadItem[] {
  if (next === previous) return previous;
  // Answers read off the page's thread already keep the unchanged objects, mostly in place.
  let byId: Map<string, DownloadItem> | undefined;
  let changed = previous.length !== next.length;
  const kept = next.map((item, index) => {
    if (previous[index] === item) return item;
    if (!byId) {
      byId = new Map();
      for (const p of previous) byId.set(p.id, p);
    }
    const old = byId.get(item.id);
    if (old && sameItem(old, item)) {
      if (previous[index] !== old) changed = true;
      return old;
    }
    changed = true;
    return item;
  });
  return changed ? kept : previous;
}

// Every figure of the statistics, so a figure added there is compared too.
const STATS_FIELDS = Object.keys(EMPTY_STATS) as (keyof GlobalStats)[];

/** The statistics the page already holds when a poll brought the same figures: an idle window
 *  then renders nothing at all. */
export function keepUnchangedStats(previous: GlobalStats, next: GlobalStats): GlobalStats {
  return STATS_FIELDS.every((key) => previous[key] === next[key]) ? previous : next;
}
