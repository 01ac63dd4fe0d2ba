// Sample data and local answers of demonstration mode: what the page shows when it runs without
// the native side (an ordinary browser). Everything here is plain data and pure-ish functions over
// one store object, so tests drive it with their own clock and random source.
import {
  blankDownload,
  type AddDownloadRequest,
  type BatchUrlItem,
  type ChunkInfo,
  type ChunkStatus,
  type DownloadItem,
  type GlobalStats,
  type QueueSettings,
} from '../types';
import { fileNameFromUrl } from '../lib/urlFileName';

export const SAMPLE_FOLDER = 'C:\\Users\\Demo\\Downloads';

export interface DemoStore {
  downloads: DownloadItem[];
  settings: QueueSettings;
}

function samplePath(filename: string): string {
  return `${SAMPLE_FOLDER}\\${filename}`;
}

/** The name a URL suggests, or "download.bin" when it suggests none. */
export function urlTailName(url: string): string {
  return fileNameFromUrl(url) || 'download.bin';
}

function evenChunks(
  count: number,
  span: number,
  build: (k: number, start: number, end: number) => Pick<ChunkInfo, 'current_byte' | 'speed_bps' | 'status'>,
): ChunkInfo[] {
  return Array.from({ length: count }, (_, k) => {
    const start = k * span;
    const end = (k + 1) * span - 1;
    return { index: k, start_byte: start, end_byte: end, ...build(k, start, end) };
  });
}

function sampleItem(
  fields: Pick<DownloadItem, 'id' | 'url' | 'total_bytes' | 'downloaded_bytes' | 'speed_bps' | 'eta_seconds' | 'status' | 'chunks' | 'created_at'> &
    Partial<DownloadItem>,
): DownloadItem {
  const filename = urlTailName(fields.url);
  return {
    ...blankDownload(),
    filename,
    save_path: samplePath(filename),
    chunks_count: fields.chunks.length,
    supports_ranges: true,
    ...fields,
  };
}

export function sampleDownloads(loadTime: number): DownloadItem[] {
  const isoSpan = 402_653_184;
  const isoFraction = (k: number) => (k <= 6 ? 1 : k <= 9 ? 0.45 : 0.1);
  return [
    sampleItem({
      id: 'demo-1',
      url: 'https://releases.ubuntu.com/24.04/ubuntu-24.04.1-desktop-amd64.iso',
      total_bytes: 4_831_838_208,
      downloaded_bytes: 3_140_694_835,
      speed_bps: 24_800_000,
      eta_seconds: 68,
      status: 'Downloading',
      chunks: evenChunks(12, isoSpan, (k, start, end) => ({
        current_byte: start + Math.floor((end - start) * isoFraction(k)),
        speed_bps: k <= 6 ? 0 : 2_480_000,
        status: k <= 6 ? 'Completed' : 'Downloading',
      })),
      created_at: loadTime - 120_000,
    }),
    sampleItem({
      id: 'demo-2',
      url: 'https://aka.ms/vs/17/release/vc_redist.x64.exe',
      total_bytes: 25_165_824,
      downloaded_bytes: 25_165_824,
      speed_bps: 0,
      eta_seconds: 0,
      status: 'Completed',
      chunks: evenChunks(8, 3_145_728, (_k, _start, end) => ({ current_byte: end, speed_bps: 0, status: 'Completed' })),
      created_at: loadTime - 360_000,
      completed_at: loadTime - 300_000,
      checksum_sha256: '4b227777d4dd1fc61c6f884f48641d02b4d121d3fd328cb08b5531fcacdabf8a',
      checksum_md5: 'a8f5c1d89b14246872bf8915e61234a1',
    }),
    sampleItem({
      id: 'demo-3',
      url: 'https://download.blender.org/demo/movies/BBB/bbb_sunflower_2160p_30fps_normal.mp4',
      total_bytes: 845_000_000,
      downloaded_bytes: 120_000_000,
      speed_bps: 0,
      eta_seconds: 0,
      status: 'Paused',
      chunks: evenChunks(8, 105_625_000, (k, start, end) =>
        k <= 1
          ? { current_byte: end, speed_bps: 0, status: 'Completed' }
          : { current_byte: start, speed_bps: 0, status: 'Pending' },
      ),
      created_at: loadTime - 500_000,
    }),
    sampleItem({
      id: 'demo-4',
      url: 'https://speed.hetzner.de/1GB.bin',
      total_bytes: 1_048_576_000,
      downloaded_bytes: 0,
      speed_bps: 0,
      eta_seconds: 0,
      status: 'Scheduled',
      chunks: evenChunks(16, 65_536_000, (_k, start) => ({ current_byte: start, speed_bps: 0, status: 'Pending' })),
      scheduled_at: loadTime + 3_600_000,
      created_at: loadTime - 10_000,
    }),
  ];
}

export function sampleSettings(): QueueSettings {
  return {
    max_concurrent_downloads: 3,
    default_chunks_count: 12,
    default_save_dir: SAMPLE_FOLDER,
    speed_limit_kbps: null,
    auto_start: true,
    show_completion_notification: true,
    play_completion_sound: true,
  };
}

export function createDemoStore(loadTime: number): DemoStore {
  return { downloads: sampleDownloads(loadTime), settings: sampleSettings() };
}

export function copyDownload(item: DownloadItem): DownloadItem {
  return { ...item, chunks: item.chunks.map((c) => ({ ...c })) };
}

export function copyDownloads(store: DemoStore): DownloadItem[] {
  return store.downloads.map(copyDownload);
}

function find(store: DemoStore, id: string): DownloadItem | undefined {
  return store.downloads.find((d) => d.id === id);
}

function setChunkStatus(item: DownloadItem, from: ChunkStatus, to: ChunkStatus): void {
  for (const chunk of item.chunks) if (chunk.status === from) chunk.status = to;
}

const DEMO_ADD_SIZE = 250_000_000;

/**
 * Adds one record at the front of the list. Ids are "dl-" and the time; a second add within the
 * same millisecond (a batch) gets a numbered id so that ids stay unique.
 */
export function demoAdd(store: DemoStore, req: AddDownloadRequest, now: number): DownloadItem {
  const n = req.chunks_count ? req.chunks_count : 12;
  const size = Math.floor(DEMO_ADD_SIZE / n);
  const scheduled = req.scheduled_at != null && req.scheduled_at !== 0;
  const filename = req.filename ? req.filename : urlTailName(req.url);
  let id = `dl-${now}`;
  for (let k = 2; find(store, id); k += 1) id = `dl-${now}-${k}`;
  const item: DownloadItem = {
    ...blankDownload(),
    id,
    url: req.url,
    filename,
    save_path: samplePath(filename),
    total_bytes: DEMO_ADD_SIZE,
    status: scheduled ? 'Scheduled' : 'Downloading',
    chunks_count: n,
    supports_ranges: true,
    chunks: Array.from({ length: n }, (_, k) => ({
      index: k,
      start_byte: k * size,
      end_byte: k === n - 1 ? DEMO_ADD_SIZE - 1 : (k + 1) * size - 1,
      current_byte: k * size,
      speed_bps: 0,
      status: scheduled ? 'Pending' : 'Downloading',
    })),
    scheduled_at: req.scheduled_at ?? null,
    created_at: now,
  };
  store.downloads.unshift(item);
  return copyDownload(item);
}

/** One entry per line that is neither blank nor a comment; "url | name" gives a name. */
export function demoParseList(text: string): BatchUrlItem[] {
  return text
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '' && !line.startsWith('#') && !line.startsWith('//'))
    .map((line) => {
      const pieces = line.split('|');
      const url = (pieces[0] ?? '').trim();
      const name = pieces.length > 1 ? (pieces[1] ?? '').trim() : '';
      return {
        url,
        filename: name !== '' ? name : urlTailName(url),
        valid: url.startsWith('http://') || url.startsWith('https://'),
      };
    });
}

export function demoPause(store: DemoStore, id: string): boolean {
  const item = find(store, id);
  if (!item) return false;
  item.status = 'Paused';
  item.speed_bps = 0;
  setChunkStatus(item, 'Downloading', 'Pending');
  return true;
}

export function demoResume(store: DemoStore, id: string): boolean {
  const item = find(store, id);
  if (!item) return false;
  item.status = 'Downloading';
  setChunkStatus(item, 'Pending', 'Downloading');
  return true;
}

export function demoCancel(store: DemoStore, id: string): void {
  store.downloads = store.downloads.filter((d) => d.id !== id);
}

export function demoCancelAll(store: DemoStore): void {
  store.downloads = store.downloads.filter((d) => d.status === 'Completed' || d.status === 'Failed');
}

export function demoPauseAll(store: DemoStore): void {
  for (const item of store.downloads) if (item.status === 'Downloading') item.status = 'Paused';
}

export function demoResumeAll(store: DemoStore): void {
  for (const item of store.downloads) {
    if (item.status !== 'Paused') continue;
    item.status = 'Downloading';
    setChunkStatus(item, 'Pending', 'Downloading');
  }
}

export function demoClearCompleted(store: DemoStore): void {
  store.downloads = store.downloads.filter((d) => d.status !== 'Completed');
}

export function demoSchedule(store: DemoStore, id: string, epochMillis: number): boolean {
  const item = find(store, id);
  if (!item) return false;
  item.status = 'Scheduled';
  item.scheduled_at = epochMillis;
  return true;
}

export function demoReorder(store: DemoStore, id: string, direction: string): boolean {
  const p = store.downloads.findIndex((d) => d.id === id);
  if (p < 0) return false;
  const list = store.downloads;
  const swap = (a: number, b: number) => {
    [list[a], list[b]] = [list[b] as DownloadItem, list[a] as DownloadItem];
  };
  if (direction === 'up' && p > 0) swap(p, p - 1);
  else if (direction === 'down' && p < list.length - 1) swap(p, p + 1);
  return true;
}

export const DEMO_MD5 = 'e3b0c44298fc1c149afbf4c8996fb924';
export const DEMO_SHA256 = 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855';

export function demoChecksum(store: DemoStore, id: string, algorithm: string): string {
  const md5 = algorithm.toLowerCase() === 'md5';
  const digest = md5 ? DEMO_MD5 : DEMO_SHA256;
  const item = find(store, id);
  if (item) {
    if (md5) item.checksum_md5 = digest;
    else item.checksum_sha256 = digest;
  }
  return digest;
}

export function demoStats(store: DemoStore): GlobalStats {
  const stats: GlobalStats = {
    total_speed_bps: 0,
    active_downloads_count: 0,
    queued_downloads_count: 0,
    completed_downloads_count: 0,
    total_downloaded_bytes: 0,
  };
  for (const item of store.downloads) {
    if (item.status === 'Downloading') {
      stats.active_downloads_count += 1;
      stats.total_speed_bps += item.speed_bps;
    } else if (item.status === 'Queued' || item.status === 'Scheduled') {
      stats.queued_downloads_count += 1;
    } else if (item.status === 'Completed') {
      stats.completed_downloads_count += 1;
    }
    stats.total_downloaded_bytes += item.downloaded_bytes;
  }
  return stats;
}

/**
 * One step of the demonstration timer: every Downloading sample moves each of its Downloading
 * chunks by 400,000 to 899,999 bytes and finishes when all of its chunks have.
 * `random` returns values in [0, 1), like Math.random.
 */
export function demoAdvance(store: DemoStore, now: number, random: () => number): void {
  for (const item of store.downloads) {
    if (item.status !== 'Downloading') continue;
    let tick = 0;
    for (const chunk of item.chunks) {
      if (chunk.status !== 'Downloading' || chunk.current_byte >= chunk.end_byte) continue;
      const step = Math.floor(random() * 500_000 + 400_000);
      const add = Math.min(chunk.end_byte - chunk.current_byte, step);
      chunk.current_byte += add;
      chunk.speed_bps = add;
      tick += add;
      if (chunk.current_byte >= chunk.end_byte) {
        chunk.status = 'Completed';
        chunk.speed_bps = 0;
      }
    }
    const fetched = item.chunks.reduce((sum, c) => sum + (c.current_byte - c.start_byte), 0);
    item.downloaded_bytes = Math.min(item.total_bytes, fetched);
    item.speed_bps = tick;
    if (tick > 0) {
      item.eta_seconds = Math.max(0, Math.floor((item.total_bytes - item.downloaded_bytes) / tick));
    }
    if (item.chunks.every((c) => c.status === 'Completed') || item.downloaded_bytes >= item.total_bytes) {
      item.status = 'Completed';
      item.speed_bps = 0;
      item.eta_seconds = 0;
      item.completed_at = now;
    }
  }
}
