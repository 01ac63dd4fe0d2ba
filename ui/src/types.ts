// Records exchanged with the native side. Field names and JSON shapes match the core's command
// results exactly (snake_case keys, optional values as null).

export type DownloadStatus = 'Queued' | 'Downloading' | 'Paused' | 'Completed' | 'Failed' | 'Scheduled';
export type ChunkStatus = 'Pending' | 'Downloading' | 'Completed' | 'Failed';

export interface ChunkInfo {
  index: number;
  start_byte: number;
  end_byte: number;
  current_byte: number;
  speed_bps: number;
  status: ChunkStatus;
}

/**
 * The fields of a download in the core's order, each with the value a record starts from. The
 * DownloadItem type, the comparer that keeps unchanged rows (lib/keepUnchanged.ts) and the demo
 * store's records are all made from this one list, so a new field is one entry here.
 */
export function blankDownload() {
  return {
    id: '',
    url: '',
    filename: '',
    save_path: '',
    total_bytes: 0,
    downloaded_bytes: 0,
    speed_bps: 0,
    eta_seconds: 0,
    status: 'Queued' as DownloadStatus,
    error_message: null as string | null,
    chunks_count: 0,
    supports_ranges: false,
    chunks: [] as ChunkInfo[],
    scheduled_at: null as number | null,
    created_at: 0,
    completed_at: null as number | null,
    checksum_sha256: null as string | null,
    checksum_md5: null as string | null,
  };
}

export type DownloadItem = ReturnType<typeof blankDownload>;

export interface QueueSettings {
  max_concurrent_downloads: number;
  default_chunks_count: number;
  default_save_dir: string;
  speed_limit_kbps: number | null;
  auto_start: boolean;
  show_completion_notification: boolean;
  play_completion_sound: boolean;
}

export interface AddDownloadRequest {
  url: string;
  filename?: string | null;
  save_dir?: string | null;
  chunks_count?: number | null;
  start_now?: boolean | null;
  scheduled_at?: number | null;
}

export interface BatchUrlItem {
  url: string;
  filename: string;
  valid: boolean;
}

export interface GlobalStats {
  total_speed_bps: number;
  active_downloads_count: number;
  queued_downloads_count: number;
  completed_downloads_count: number;
  total_downloaded_bytes: number;
}

export interface ProbeResult {
  url: string;
  filename: string;
  total_bytes: number;
  supports_ranges: boolean;
  suggested_chunks: number;
  content_type: string | null;
}

export interface SystemInfo {
  cpu_cores: number;
  recommended_max_downloads: number;
  recommended_chunks: number;
  cpu_reason: string;
  chunks_reason: string;
  os_name: string;
}

export type ReorderDirection = 'up' | 'down';

export const EMPTY_STATS: GlobalStats = {
  total_speed_bps: 0,
  active_downloads_count: 0,
  queued_downloads_count: 0,
  completed_downloads_count: 0,
  total_downloaded_bytes: 0,
};
