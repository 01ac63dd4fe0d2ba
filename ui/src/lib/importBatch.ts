// What the import dialog derives from the parsed rows: the counts and the batch it hands over.
import type { AddDownloadRequest, BatchUrlItem } from '../types';

export interface RowCounts {
  valid: number;
  invalid: number;
}

export function countRows(rows: readonly BatchUrlItem[]): RowCounts {
  const valid = rows.filter((r) => r.valid).length;
  return { valid, invalid: rows.length - valid };
}

export interface BatchOptions {
  /** The target folder as typed; sent untrimmed, and the default folder is used when it is empty. */
  folder: string;
  defaultFolder: string;
  chunks: number;
  startNow: boolean;
}

/** One request per valid row, in row order; invalid rows are never sent. */
export function buildBatch(rows: readonly BatchUrlItem[], options: BatchOptions): AddDownloadRequest[] {
  const saveDir = options.folder !== '' ? options.folder : options.defaultFolder;
  return rows
    .filter((r) => r.valid)
    .map((r) => ({
      url: r.url,
      filename: r.filename,
      save_dir: saveDir,
      chunks_count: options.chunks,
      start_now: options.startNow,
      scheduled_at: null,
    }));
}
