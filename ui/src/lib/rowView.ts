// What one row of the download list shows and offers, decided from the record alone.
import type { DownloadItem, DownloadStatus } from '../types';

/** chunks_count when non-zero, else the number of chunk entries when non-zero, else 16. */
export function chunkCount(item: DownloadItem): number {
  if (item.chunks_count > 0) return item.chunks_count;
  if (item.chunks.length > 0) return item.chunks.length;
  return 16;
}

/** Progress percentage; 0 when the size was not learned. */
export function progressPercent(item: DownloadItem): number {
  return item.total_bytes > 0 ? (item.downloaded_bytes / item.total_bytes) * 100 : 0;
}

/** Bar width in percent: at least a 1 % sliver, never wider than the track. */
export function barWidth(percent: number): number {
  return Math.max(1, Math.min(100, percent));
}

export type CellState = 'done' | 'active' | 'failed' | 'idle';

/**
 * One cell per chunk. Cells with a chunk entry show its status; cells beyond the entries follow
 * the overall percentage, and only the first four of those may pulse.
 */
export function chunkCells(item: DownloadItem): CellState[] {
  const n = chunkCount(item);
  // p ≥ (k + 1) / n × 100, compared without rounding: downloaded × n ≥ (k + 1) × total.
  const reached = (k: number) => item.total_bytes > 0 && item.downloaded_bytes * n >= (k + 1) * item.total_bytes;
  return Array.from({ length: n }, (_, k): CellState => {
    const entry = item.chunks[k];
    if (entry) {
      if (entry.status === 'Completed') return 'done';
      if (entry.status === 'Downloading') return 'active';
      if (entry.status === 'Failed') return 'failed';
      return 'idle';
    }
    if (reached(k)) return 'done';
    if (item.status === 'Downloading' && k < 4) return 'active';
    return 'idle';
  });
}

export type RowButton = 'inspect' | 'pause' | 'resume' | 'stop' | 'openFile' | 'openFolder' | 'more';

export function rowButtons(status: DownloadStatus): RowButton[] {
  const buttons: RowButton[] = ['inspect'];
  if (status === 'Downloading') buttons.push('pause', 'stop');
  else if (status === 'Completed') buttons.push('openFile', 'openFolder');
  else buttons.push('resume');
  buttons.push('more');
  return buttons;
}

export type MenuEntry = 'details' | 'schedule' | 'moveUp' | 'moveDown' | 'copyUrl' | 'remove' | 'deleteFile' | 'divider';

const WAITING: readonly DownloadStatus[] = ['Queued', 'Paused', 'Scheduled', 'Failed'];

export function menuEntries(status: DownloadStatus): MenuEntry[] {
  const entries: MenuEntry[] = [];
  if (status === 'Completed') entries.push('details', 'divider');
  if (WAITING.includes(status)) entries.push('schedule', 'moveUp', 'moveDown', 'divider');
  entries.push('copyUrl', 'divider', 'remove', 'deleteFile');
  return entries;
}

export type BarStyle = 'completed' | 'downloading' | 'failed' | 'waiting';

export function barStyle(status: DownloadStatus): BarStyle {
  if (status === 'Completed') return 'completed';
  if (status === 'Downloading') return 'downloading';
  if (status === 'Failed') return 'failed';
  return 'waiting';
}
