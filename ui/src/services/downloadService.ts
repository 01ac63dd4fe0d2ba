/**
 * DownloadService: the page's only gateway to the native side, one asynchronous method per
 * command. Hosted, each method invokes its command through the host object (host.ts) and passes
 * the answer and any failure through unchanged, apart from the few fallbacks noted below.
 * Without a host the same methods answer from the demonstration store (demoStore.ts).
 */
import type {
  AddDownloadRequest,
  BatchUrlItem,
  DownloadItem,
  GlobalStats,
  ProbeResult,
  QueueSettings,
  SystemInfo,
} from '../types';
import { getHost, isHosted, type DzHost } from './host';
import { createListReplyReader, type ListReplyReader } from './listReply';
import {
  copyDownload,
  copyDownloads,
  createDemoStore,
  demoAdd,
  demoCancel,
  demoCancelAll,
  demoChecksum,
  demoClearCompleted,
  demoParseList,
  demoPause,
  demoPauseAll,
  demoReorder,
  demoResume,
  demoResumeAll,
  demoSchedule,
  demoStats,
  urlTailName,
  type DemoStore,
} from './demoStore';
import { startDemoTimer } from './demoTimer';

export interface ServiceDeps {
  /** Looked up on every call: the host object may appear or vanish at any time. */
  host: () => DzHost | undefined;
  demo: DemoStore;
  now: () => number;
  alert: (message: string) => void;
  prompt: (message: string, initial: string) => string | null;
  /** Reads the list answers a host gives as text; made on first use. */
  listReader?: () => ListReplyReader;
}

export const DEMO_SYSTEM_INFO: SystemInfo = {
  cpu_cores: 8,
  recommended_max_downloads: 4,
  recommended_chunks: 12,
  cpu_reason:
    'Detected 8 CPU cores on your PC. We recommend 3–4 simultaneous downloads so each file gets full bandwidth without overloading your internet or processor.',
  chunks_reason:
    'Recommended: 12 chunks per file for your 8 CPU cores. Splitting a file into 12 pieces is like having 12 delivery trucks delivering at once, giving 3x–5x faster speeds.',
  os_name: 'Windows 11',
};

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null;
}

/** Drops keys whose value is not given, so the command reads them as absent. */
function argsOf(args: Record<string, unknown>): Record<string, unknown> {
  return Object.fromEntries(Object.entries(args).filter(([, v]) => v !== undefined));
}

export function createDownloadService(deps: ServiceDeps) {
  const { demo } = deps;

  // Runs the command when hosted, the local answer otherwise.
  async function call<T>(cmd: string, args: Record<string, unknown>, local: () => T): Promise<T>;
  async function call<T, R>(
    cmd: string,
    args: Record<string, unknown>,
    local: () => T,
    accept: (answer: unknown) => R,
  ): Promise<T | R>;
  async function call<T, R>(
    cmd: string,
    args: Record<string, unknown>,
    local: () => T,
    accept?: (answer: unknown) => R,
  ): Promise<T | R> {
    const host = deps.host();
    if (!host) return local();
    const answer = await host.invoke(cmd, argsOf(args));
    return accept ? accept(answer) : (answer as T);
  }

  let listReader: ListReplyReader | undefined;

  // The list as text where the host offers it: the reader parses it off the page's thread.
  async function allDownloads(): Promise<DownloadItem[]> {
    const host = deps.host();
    if (!host?.invokeRaw) {
      return call(
        'get_all_downloads',
        {},
        () => copyDownloads(demo),
        (answer) => (Array.isArray(answer) ? (answer as DownloadItem[]) : copyDownloads(demo)),
      );
    }
    const reply = await host.invokeRaw('get_all_downloads', {});
    listReader ??= (deps.listReader ?? createListReplyReader)();
    return (await listReader.read(reply)) ?? copyDownloads(demo);
  }

  return {
    probeUrl: (url: string) =>
      call<ProbeResult>('probe_url', { url }, () => ({
        url,
        filename: urlTailName(url),
        total_bytes: 128_450_000,
        supports_ranges: true,
        suggested_chunks: 12,
        content_type: 'application/octet-stream',
      })),

    getAllDownloads: allDownloads,

    getDownload: (id: string) =>
      call(
        'get_download',
        { id },
        () => {
          const item = demo.downloads.find((d) => d.id === id);
          return item ? copyDownload(item) : null;
        },
        (answer) => (answer == null ? null : (answer as DownloadItem)),
      ),

    addDownload: (request: AddDownloadRequest) =>
      call<DownloadItem>('add_download', { req: request }, () => demoAdd(demo, request, deps.now())),

    importUrlList: (contentOrPath: string) =>
      call<BatchUrlItem[]>('import_url_list', { contentOrPath }, () => demoParseList(contentOrPath)),

    addBatchDownloads: (items: AddDownloadRequest[]) =>
      call<DownloadItem[]>('add_batch_downloads', { items }, () =>
        items.map((item) => demoAdd(demo, item, deps.now())),
      ),

    pauseDownload: (id: string) => call<boolean>('pause_download', { id }, () => demoPause(demo, id)),

    resumeDownload: (id: string) => call<boolean>('resume_download', { id }, () => demoResume(demo, id)),

    cancelDownload: (id: string, deleteFile = false) =>
      call<boolean>('cancel_download', { id, deleteFile }, () => {
        demoCancel(demo, id);
        return true;
      }),

    cancelAll: (deleteFiles = false) =>
      call<boolean>('cancel_all', { deleteFiles }, () => {
        demoCancelAll(demo);
        return true;
      }),

    pauseAll: () =>
      call<boolean>('pause_all', {}, () => {
        demoPauseAll(demo);
        return true;
      }),

    resumeAll: () =>
      call<boolean>('resume_all', {}, () => {
        demoResumeAll(demo);
        return true;
      }),

    clearCompleted: () =>
      call<boolean>('clear_completed', {}, () => {
        demoClearCompleted(demo);
        return true;
      }),

    scheduleDownload: (id: string, epochMillis: number) =>
      call<boolean>('schedule_download', { id, epochMillis }, () => demoSchedule(demo, id, epochMillis)),

    reorderQueue: (id: string, direction: string) =>
      call<boolean>('reorder_queue', { id, direction }, () => demoReorder(demo, id, direction)),

    calculateChecksum: (id: string, algorithm: string) =>
      call<string>('calculate_checksum', { id, algorithm }, () => demoChecksum(demo, id, algorithm)),

    getGlobalStats: () =>
      call(
        'get_global_stats',
        {},
        () => demoStats(demo),
        (answer) =>
          isRecord(answer) && typeof answer.total_speed_bps === 'number'
            ? (answer as unknown as GlobalStats)
            : demoStats(demo),
      ),

    getSettings: () =>
      call(
        'get_settings',
        {},
        () => ({ ...demo.settings }),
        (answer) =>
          isRecord(answer) && typeof answer.default_chunks_count === 'number'
            ? (answer as unknown as QueueSettings)
            : { ...demo.settings },
      ),

    updateSettings: (settings: QueueSettings) =>
      call<boolean>('update_settings', { settings }, () => {
        demo.settings = { ...settings };
        return true;
      }),

    getDefaultSaveDir: () =>
      call(
        'get_default_save_dir',
        {},
        () => demo.settings.default_save_dir,
        (answer) => (typeof answer === 'string' && answer !== '' ? answer : demo.settings.default_save_dir),
      ),

    openDownloadFile: (id: string) =>
      call<boolean>('open_download_file', { id }, () => {
        deps.alert(`[Demo Mode] Opening file for download: ${id}`);
        return true;
      }),

    openDownloadFolder: (id: string) =>
      call<boolean>('open_download_folder', { id }, () => {
        deps.alert(`[Demo Mode] Opening directory in file explorer for: ${id}`);
        return true;
      }),

    selectFolder: (defaultPath?: string | null) =>
      call<string | null>('select_folder', { defaultPath: defaultPath ?? undefined }, () => {
        const entered = deps.prompt('Select Download Destination Folder:', defaultPath || demo.settings.default_save_dir);
        return entered ? entered : null;
      }),

    getSystemInfo: () => call<SystemInfo>('get_system_info', {}, () => ({ ...DEMO_SYSTEM_INFO })),

    /** The host's notices for the user (see host.ts); none without a host. Answers the way to stop. */
    onHostNotice: (listener: (kind: string, detail: string) => void): (() => void) => {
      const host = deps.host();
      return host?.onNotice ? host.onNotice(listener) : () => {};
    },
  };
}

export type DownloadServiceApi = ReturnType<typeof createDownloadService>;

const pageDemoStore = createDemoStore(Date.now());

export const DownloadService: DownloadServiceApi = createDownloadService({
  host: getHost,
  demo: pageDemoStore,
  now: () => Date.now(),
  alert: (message) => window.alert(message),
  prompt: (message, initial) => window.prompt(message, initial),
});

/** Starts the demonstration timer when the page runs without a host; checked once at load. */
export function startDemoModeIfNotHosted(): void {
  if (!isHosted()) startDemoTimer(pageDemoStore);
}
