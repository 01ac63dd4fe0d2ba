import { describe, expect, it, vi } from 'vitest';
import type { AddDownloadRequest, QueueSettings } from '../types';
import { createDemoStore, DEMO_MD5, DEMO_SHA256, SAMPLE_FOLDER } from './demoStore';
import { createDownloadService, DEMO_SYSTEM_INFO, type DownloadServiceApi } from './downloadService';
import type { DzHost } from './host';

const LOAD = 1_700_000_000_000;

interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

/** A host that records every invocation and answers from a table (or with a failure). */
function recordingHost(answers: Record<string, unknown> = {}, fail?: unknown) {
  const calls: Call[] = [];
  const host: DzHost = {
    invoke: (cmd, args) => {
      calls.push({ cmd, args });
      if (fail !== undefined) return Promise.reject(fail);
      return Promise.resolve(cmd in answers ? answers[cmd] : `answer of ${cmd}`);
    },
  };
  return { host, calls };
}

function makeService(host?: DzHost) {
  const demo = createDemoStore(LOAD);
  const alert = vi.fn();
  const prompt = vi.fn<(message: string, initial: string) => string | null>(() => null);
  const service = createDownloadService({ host: () => host, demo, now: () => LOAD + 5, alert, prompt });
  return { service, demo, alert, prompt };
}

const request: AddDownloadRequest = { url: 'https://example.test/a.bin', chunks_count: 4, start_now: true, scheduled_at: null };
const settings: QueueSettings = {
  max_concurrent_downloads: 5,
  default_chunks_count: 16,
  default_save_dir: '/data',
  speed_limit_kbps: null,
  auto_start: false,
  show_completion_notification: true,
  play_completion_sound: false,
};

type Invocation = [string, (s: DownloadServiceApi) => Promise<unknown>, string, Record<string, unknown>];

// Every method, the command it invokes and the exact argument object it sends.
const invocations: Invocation[] = [
  ['probeUrl', (s) => s.probeUrl('https://x.test/f'), 'probe_url', { url: 'https://x.test/f' }],
  ['getAllDownloads', (s) => s.getAllDownloads(), 'get_all_downloads', {}],
  ['getDownload', (s) => s.getDownload('a1'), 'get_download', { id: 'a1' }],
  ['addDownload', (s) => s.addDownload(request), 'add_download', { req: request }],
  ['importUrlList', (s) => s.importUrlList('/tmp/l.txt'), 'import_url_list', { contentOrPath: '/tmp/l.txt' }],
  ['addBatchDownloads', (s) => s.addBatchDownloads([request]), 'add_batch_downloads', { items: [request] }],
  ['pauseDownload', (s) => s.pauseDownload('a1'), 'pause_download', { id: 'a1' }],
  ['resumeDownload', (s) => s.resumeDownload('a1'), 'resume_download', { id: 'a1' }],
  ['cancelDownload', (s) => s.cancelDownload('a1', true), 'cancel_download', { id: 'a1', deleteFile: true }],
  ['cancelDownload default', (s) => s.cancelDownload('a1'), 'cancel_download', { id: 'a1', deleteFile: false }],
  ['cancelAll', (s) => s.cancelAll(true), 'cancel_all', { deleteFiles: true }],
  ['cancelAll default', (s) => s.cancelAll(), 'cancel_all', { deleteFiles: false }],
  ['pauseAll', (s) => s.pauseAll(), 'pause_all', {}],
  ['resumeAll', (s) => s.resumeAll(), 'resume_all', {}],
  ['clearCompleted', (s) => s.clearCompleted(), 'clear_completed', {}],
  ['scheduleDownload', (s) => s.scheduleDownload('a1', 1_800_000_000_000), 'schedule_download', { id: 'a1', epochMillis: 1_800_000_000_000 }],
  ['reorderQueue', (s) => s.reorderQueue('a1', 'down'), 'reorder_queue', { id: 'a1', direction: 'down' }],
  ['calculateChecksum', (s) => s.calculateChecksum('a1', 'sha256'), 'calculate_checksum', { id: 'a1', algorithm: 'sha256' }],
  ['getGlobalStats', (s) => s.getGlobalStats(), 'get_global_stats', {}],
  ['getSettings', (s) => s.getSettings(), 'get_settings', {}],
  ['updateSettings', (s) => s.updateSettings(settings), 'update_settings', { settings }],
  ['getDefaultSaveDir', (s) => s.getDefaultSaveDir(), 'get_default_save_dir', {}],
  ['openDownloadFile', (s) => s.openDownloadFile('a1'), 'open_download_file', { id: 'a1' }],
  ['openDownloadFolder', (s) => s.openDownloadFolder('a1'), 'open_download_folder', { id: 'a1' }],
  ['selectFolder', (s) => s.selectFolder('/home/u'), 'select_folder', { defaultPath: '/home/u' }],
  ['selectFolder without a path', (s) => s.selectFolder(), 'select_folder', {}],
  ['selectFolder with null', (s) => s.selectFolder(null), 'select_folder', {}],
  ['getSystemInfo', (s) => s.getSystemInfo(), 'get_system_info', {}],
];

describe('hosted', () => {
  it('covers all 24 commands', () => {
    expect(new Set(invocations.map(([, , cmd]) => cmd)).size).toBe(24);
  });

  it.each(invocations)('%s invokes its command with exact arguments', async (_name, run, cmd, args) => {
    const { host, calls } = recordingHost();
    const { service, demo, alert, prompt } = makeService(host);
    const before = JSON.stringify(demo);
    await run(service);
    expect(calls).toEqual([{ cmd, args }]);
    expect(Object.keys(calls[0]?.args ?? {})).toEqual(Object.keys(args));
    expect(JSON.stringify(demo)).toBe(before);
    expect(alert).not.toHaveBeenCalled();
    expect(prompt).not.toHaveBeenCalled();
  });

  it.each(invocations)('%s passes a failure through unchanged', async (_name, run) => {
    const { host } = recordingHost({}, 'Download not found');
    const { service } = makeService(host);
    await expect(run(service)).rejects.toBe('Download not found');
  });

  it('returns answers unchanged', async () => {
    const list = [{ id: 'x' }];
    const { host } = recordingHost({ get_all_downloads: list, pause_download: false, select_folder: null });
    const { service } = makeService(host);
    expect(await service.getAllDownloads()).toBe(list);
    expect(await service.pauseDownload('x')).toBe(false);
    expect(await service.selectFolder('/a')).toBeNull();
  });

  const demoStats = { total_speed_bps: 24_800_000, active_downloads_count: 1, queued_downloads_count: 1, completed_downloads_count: 1, total_downloaded_bytes: 3_285_860_659 };

  it.each([
    ['get_all_downloads not a list', 'get_all_downloads', { a: 1 }, (s: DownloadServiceApi) => s.getAllDownloads(), (v: unknown) => expect((v as { id: string }[]).map((d) => d.id)).toEqual(['demo-1', 'demo-2', 'demo-3', 'demo-4'])],
    ['get_download null', 'get_download', null, (s: DownloadServiceApi) => s.getDownload('a'), (v: unknown) => expect(v).toBeNull()],
    ['get_download missing', 'get_download', undefined, (s: DownloadServiceApi) => s.getDownload('a'), (v: unknown) => expect(v).toBeNull()],
    ['get_global_stats without a numeric speed', 'get_global_stats', { total_speed_bps: '5' }, (s: DownloadServiceApi) => s.getGlobalStats(), (v: unknown) => expect(v).toEqual(demoStats)],
    ['get_global_stats null', 'get_global_stats', null, (s: DownloadServiceApi) => s.getGlobalStats(), (v: unknown) => expect(v).toEqual(demoStats)],
    ['get_settings without numeric chunks', 'get_settings', { default_chunks_count: null }, (s: DownloadServiceApi) => s.getSettings(), (v: unknown) => expect((v as QueueSettings).default_chunks_count).toBe(12)],
    ['get_default_save_dir empty', 'get_default_save_dir', '', (s: DownloadServiceApi) => s.getDefaultSaveDir(), (v: unknown) => expect(v).toBe(SAMPLE_FOLDER)],
    ['get_default_save_dir not text', 'get_default_save_dir', 42, (s: DownloadServiceApi) => s.getDefaultSaveDir(), (v: unknown) => expect(v).toBe(SAMPLE_FOLDER)],
  ] as const)('falls back to the samples when %s', async (_name, cmd, answer, run, check) => {
    const { host } = recordingHost({ [cmd]: answer });
    const { service } = makeService(host);
    check(await run(service));
  });

  it('keeps good answers of the fallback methods', async () => {
    const stats = { ...demoStats, total_speed_bps: 0 };
    const { host } = recordingHost({ get_global_stats: stats, get_settings: settings, get_default_save_dir: '/srv' });
    const { service } = makeService(host);
    expect(await service.getGlobalStats()).toBe(stats);
    expect(await service.getSettings()).toBe(settings);
    expect(await service.getDefaultSaveDir()).toBe('/srv');
  });

  describe('a host that hands the list over unparsed', () => {
    function rawHost(reply: string | ArrayBuffer) {
      const { host, calls } = recordingHost();
      const raw: Call[] = [];
      host.invokeRaw = (cmd, args) => {
        raw.push({ cmd, args });
        return Promise.resolve(reply);
      };
      return { host, calls, raw };
    }

    it.each([
      ['text', JSON.stringify({ ok: true, value: [{ id: 'x' }] })],
      ['bytes', new TextEncoder().encode(JSON.stringify({ ok: true, value: [{ id: 'x' }] })).buffer],
    ])('reads the list from its %s and invokes nothing else', async (_, reply) => {
      const { host, calls, raw } = rawHost(reply);
      const { service } = makeService(host);
      expect(await service.getAllDownloads()).toEqual([{ id: 'x' }]);
      expect(raw).toEqual([{ cmd: 'get_all_downloads', args: {} }]);
      expect(calls).toEqual([]);
    });

    it('falls back to the samples when the answer is not a list', async () => {
      const { service } = makeService(rawHost(JSON.stringify({ ok: true, value: { a: 1 } })).host);
      expect((await service.getAllDownloads()).map((d) => d.id)).toEqual(['demo-1', 'demo-2', 'demo-3', 'demo-4']);
    });

    it("passes the command's error text through", async () => {
      const { service } = makeService(rawHost(JSON.stringify({ ok: false, error: 'Download not found' })).host);
      await expect(service.getAllDownloads()).rejects.toBe('Download not found');
    });
  });

  it('looks the host up anew on every call', async () => {
    const { host, calls } = recordingHost({ get_all_downloads: [] });
    let current: DzHost | undefined = undefined;
    const service = createDownloadService({ host: () => current, demo: createDemoStore(LOAD), now: () => LOAD, alert: vi.fn(), prompt: vi.fn() });
    expect(await service.getAllDownloads()).toHaveLength(4);
    current = host;
    expect(await service.getAllDownloads()).toEqual([]);
    expect(calls).toHaveLength(1);
  });
});

describe('demonstration answers', () => {
  it('probes with the URL tail name', async () => {
    const { service } = makeService();
    expect(await service.probeUrl('https://x.test/dir/file.zip?token=1')).toEqual({
      url: 'https://x.test/dir/file.zip?token=1',
      filename: 'file.zip',
      total_bytes: 128_450_000,
      supports_ranges: true,
      suggested_chunks: 12,
      content_type: 'application/octet-stream',
    });
    expect((await service.probeUrl('https://x.test/')).filename).toBe('download.bin');
  });

  it('hands out copies of the samples', async () => {
    const { service, demo } = makeService();
    const list = await service.getAllDownloads();
    list[0]!.filename = 'changed';
    list[0]!.chunks[0]!.current_byte = -1;
    expect(demo.downloads[0]!.filename).not.toBe('changed');
    expect(demo.downloads[0]!.chunks[0]!.current_byte).toBe(402_653_183);
    expect((await service.getDownload('demo-3'))?.status).toBe('Paused');
    expect(await service.getDownload('nope')).toBeNull();
  });

  it('answers false for unknown ids and true for cancel', async () => {
    const { service } = makeService();
    expect(await service.pauseDownload('nope')).toBe(false);
    expect(await service.resumeDownload('nope')).toBe(false);
    expect(await service.scheduleDownload('nope', 1)).toBe(false);
    expect(await service.reorderQueue('nope', 'up')).toBe(false);
    expect(await service.cancelDownload('nope')).toBe(true);
  });

  it('computes checksums by algorithm name in any case', async () => {
    const { service, demo } = makeService();
    expect(await service.calculateChecksum('demo-1', 'MD5')).toBe(DEMO_MD5);
    expect(await service.calculateChecksum('demo-1', 'sha256')).toBe(DEMO_SHA256);
    expect(demo.downloads[0]!.checksum_md5).toBe(DEMO_MD5);
    expect(demo.downloads[0]!.checksum_sha256).toBe(DEMO_SHA256);
    expect(await service.calculateChecksum('nope', 'md5')).toBe(DEMO_MD5);
  });

  it('replaces the settings unclamped and hands out copies', async () => {
    const { service } = makeService();
    await service.updateSettings({ ...settings, max_concurrent_downloads: 99 });
    const got = await service.getSettings();
    expect(got.max_concurrent_downloads).toBe(99);
    got.default_save_dir = 'x';
    expect(await service.getDefaultSaveDir()).toBe('/data');
  });

  it('shows demo messages for opening files and folders', async () => {
    const { service, alert } = makeService();
    expect(await service.openDownloadFile('demo-2')).toBe(true);
    expect(await service.openDownloadFolder('demo-2')).toBe(true);
    expect(alert.mock.calls).toEqual([
      ['[Demo Mode] Opening file for download: demo-2'],
      ['[Demo Mode] Opening directory in file explorer for: demo-2'],
    ]);
  });

  it.each([
    ['/given', 'D:\\x', '/given', 'D:\\x'],
    [undefined, 'D:\\x', SAMPLE_FOLDER, 'D:\\x'],
    [undefined, '', SAMPLE_FOLDER, null],
    [undefined, null, SAMPLE_FOLDER, null],
  ] as const)('prompts for a folder (given %s, entered %s)', async (given, entered, initial, result) => {
    const { service, prompt } = makeService();
    prompt.mockReturnValue(entered);
    expect(await service.selectFolder(given)).toBe(result);
    expect(prompt).toHaveBeenCalledWith('Select Download Destination Folder:', initial);
  });

  it('answers the sample system information', async () => {
    const { service } = makeService();
    expect(await service.getSystemInfo()).toEqual(DEMO_SYSTEM_INFO);
  });
});
