// Keeps what a poll did not change: an item equal in every field to the one the page already holds
// keeps that object, and a list with nothing changed keeps its array, so the rows (memoised on
// their item) and everything derived from the list only do work for what changed.
import type { ChunkInfo, DownloadItem } from '../types';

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

export function sameItem(a: DownloadItem, b: DownloadItem): boolean {
  return (
    a.id === b.id &&
    a.url === b.url &&
    a.filename === b.filename &&
    a.save_path === b.save_path &&
    a.total_bytes === b.total_bytes &&
    a.downloaded_bytes === b.downloaded_bytes &&
    a.speed_bps === b.speed_bps &&
    a.eta_seconds === b.eta_seconds &&
    a.status === b.status &&
    a.error_message === b.error_message &&
    a.chunks_count === b.chunks_count &&
    a.supports_ranges === b.supports_ranges &&
    a.scheduled_at === b.scheduled_at &&
    a.created_at === b.created_at &&
    a.completed_at === b.completed_at &&
    a.checksum_sha256 === b.checksum_sha256 &&
    a.checksum_md5 === b.checksum_md5 &&
    sameChunks(a.chunks, b.chunks)
  );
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
