import { blankDownload, type ChunkInfo, type DownloadItem, type DownloadStatus } from '../types';

/** A download record with sensible defaults; tests override what they look at. */
export function makeItem(overrides: Partial<DownloadItem> = {}): DownloadItem {
  return {
    ...blankDownload(),
    id: 'id-1',
    url: 'https://files.test/path/file.bin',
    filename: 'file.bin',
    save_path: '/home/u/Downloads/file.bin',
    total_bytes: 1000,
    downloaded_bytes: 250,
    status: 'Downloading',
    chunks_count: 4,
    supports_ranges: true,
    ...overrides,
  };
}

export function makeChunk(index: number, status: ChunkInfo['status']): ChunkInfo {
  return { index, start_byte: index * 100, end_byte: index * 100 + 99, current_byte: index * 100, speed_bps: 0, status };
}

export function itemsWith(statuses: DownloadStatus[]): DownloadItem[] {
  return statuses.map((status, i) => makeItem({ id: `d${i}`, filename: `file${i}.bin`, status }));
}
