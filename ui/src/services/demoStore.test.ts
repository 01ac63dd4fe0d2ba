import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  createDemoStore,
  demoAdd,
  demoCancelAll,
  demoClearCompleted,
  demoParseList,
  demoPause,
  demoPauseAll,
  demoReorder,
  demoResume,
  demoResumeAll,
  demoSchedule,
  demoStats,
  type DemoStore,
} from './demoStore';
import { startDemoTimer } from './demoTimer';

const LOAD = 1_700_000_000_000;

function ids(store: DemoStore): string[] {
  return store.downloads.map((d) => d.id);
}

function byId(store: DemoStore, id: string) {
  const item = store.downloads.find((d) => d.id === id);
  if (!item) throw new Error(`no ${id}`);
  return item;
}

describe('sample data', () => {
  it('starts with the four samples in order, with consistent chunk plans', () => {
    const store = createDemoStore(LOAD);
    expect(ids(store)).toEqual(['demo-1', 'demo-2', 'demo-3', 'demo-4']);
    expect(store.downloads.map((d) => d.status)).toEqual(['Downloading', 'Completed', 'Paused', 'Scheduled']);
    for (const d of store.downloads) {
      expect(d.chunks).toHaveLength(d.chunks_count);
      expect(d.chunks.at(-1)?.end_byte).toBe(d.total_bytes - 1);
      expect(d.save_path.endsWith(`\\${d.filename}`)).toBe(true);
    }
    const iso = byId(store, 'demo-1');
    expect(iso.chunks.map((c) => c.status)).toEqual([...Array(7).fill('Completed'), ...Array(5).fill('Downloading')]);
    expect(iso.chunks[7]!.current_byte).toBe(7 * 402_653_184 + Math.floor(402_653_183 * 0.45));
    expect(iso.chunks[11]!.current_byte).toBe(11 * 402_653_184 + Math.floor(402_653_183 * 0.1));
    expect(iso.created_at).toBe(LOAD - 120_000);
    expect(byId(store, 'demo-4').scheduled_at).toBe(LOAD + 3_600_000);
    expect(byId(store, 'demo-2').completed_at).toBe(LOAD - 300_000);
  });

  it('adds up the statistics', () => {
    expect(demoStats(createDemoStore(LOAD))).toEqual({
      total_speed_bps: 24_800_000,
      active_downloads_count: 1,
      queued_downloads_count: 1,
      completed_downloads_count: 1,
      total_downloaded_bytes: 3_140_694_835 + 25_165_824 + 120_000_000,
    });
  });
});

describe('local add', () => {
  it('makes 12 chunks by default, the last one taking the remainder', () => {
    const store = createDemoStore(LOAD);
    const item = demoAdd(store, { url: 'https://h.test/x/file.iso?sig=1' }, LOAD + 1);
    expect(item.id).toBe(`dl-${LOAD + 1}`);
    expect(item.filename).toBe('file.iso');
    expect(item.save_path.endsWith('\\file.iso')).toBe(true);
    expect(item.status).toBe('Downloading');
    expect(item.chunks).toHaveLength(12);
    expect(item.chunks[10]).toMatchObject({ start_byte: 208_333_330, end_byte: 229_166_662 });
    expect(item.chunks[11]).toMatchObject({ start_byte: 229_166_663, end_byte: 249_999_999, status: 'Downloading' });
    expect(ids(store)[0]).toBe(item.id);
  });

  it.each([
    [{ chunks_count: 0 }, 12],
    [{ chunks_count: 5 }, 5],
  ])('chunk count of %o is %i', (extra, n) => {
    const item = demoAdd(createDemoStore(LOAD), { url: 'https://h.test/a', ...extra }, LOAD);
    expect(item.chunks_count).toBe(n);
  });

  it('keeps a given filename and schedules when a time is given', () => {
    const store = createDemoStore(LOAD);
    const item = demoAdd(store, { url: 'https://h.test/a', filename: 'mine.bin', scheduled_at: LOAD + 60_000, start_now: false }, LOAD);
    expect(item.filename).toBe('mine.bin');
    expect(item.status).toBe('Scheduled');
    expect(item.scheduled_at).toBe(LOAD + 60_000);
    expect(item.chunks.every((c) => c.status === 'Pending')).toBe(true);
  });

  it('gives unique ids to adds within the same millisecond, each at the front', () => {
    const store = createDemoStore(LOAD);
    const first = demoAdd(store, { url: 'https://h.test/1' }, LOAD);
    const second = demoAdd(store, { url: 'https://h.test/2' }, LOAD);
    const third = demoAdd(store, { url: 'https://h.test/3' }, LOAD);
    expect(new Set([first.id, second.id, third.id]).size).toBe(3);
    expect(ids(store).slice(0, 3)).toEqual([third.id, second.id, first.id]);
  });
});

describe('local list parse', () => {
  it('drops blanks and comments, trims names and flags other schemes', () => {
    const text = [
      '  https://h.test/a.iso  ',
      '',
      '# comment',
      '// comment',
      'http://h.test/b.zip |  Bee.zip ',
      'ftp://h.test/c.bin',
      'HTTPS://h.test/d.bin',
      'https://h.test/e.bin\tname.bin',
      'https://h.test/dir/',
    ].join('\n');
    expect(demoParseList(text)).toEqual([
      { url: 'https://h.test/a.iso', filename: 'a.iso', valid: true },
      { url: 'http://h.test/b.zip', filename: 'Bee.zip', valid: true },
      { url: 'ftp://h.test/c.bin', filename: 'c.bin', valid: false },
      { url: 'HTTPS://h.test/d.bin', filename: 'd.bin', valid: false },
      { url: 'https://h.test/e.bin\tname.bin', filename: 'e.bin\tname.bin', valid: true },
      { url: 'https://h.test/dir/', filename: 'download.bin', valid: true },
    ]);
  });
});

describe('local queue control', () => {
  it('pauses and resumes whatever the status', () => {
    const store = createDemoStore(LOAD);
    expect(demoPause(store, 'demo-2')).toBe(true);
    expect(byId(store, 'demo-2').status).toBe('Paused');
    expect(demoPause(store, 'demo-1')).toBe(true);
    const iso = byId(store, 'demo-1');
    expect(iso.speed_bps).toBe(0);
    expect(iso.chunks.filter((c) => c.status === 'Pending')).toHaveLength(5);
    expect(demoResume(store, 'demo-4')).toBe(true);
    expect(byId(store, 'demo-4').status).toBe('Downloading');
    expect(byId(store, 'demo-4').chunks.every((c) => c.status === 'Downloading')).toBe(true);
  });

  it('pause all keeps speeds and chunk statuses; resume all wakes paused samples', () => {
    const store = createDemoStore(LOAD);
    demoPauseAll(store);
    const iso = byId(store, 'demo-1');
    expect(iso.status).toBe('Paused');
    expect(iso.speed_bps).toBe(24_800_000);
    expect(iso.chunks[8]!.status).toBe('Downloading');
    demoResumeAll(store);
    expect(store.downloads.map((d) => d.status)).toEqual(['Downloading', 'Completed', 'Downloading', 'Scheduled']);
    expect(byId(store, 'demo-3').chunks.slice(2).every((c) => c.status === 'Downloading')).toBe(true);
  });

  it('cancel all keeps completed and failed; clear removes completed', () => {
    const store = createDemoStore(LOAD);
    byId(store, 'demo-3').status = 'Failed';
    demoCancelAll(store);
    expect(ids(store)).toEqual(['demo-2', 'demo-3']);
    demoClearCompleted(store);
    expect(ids(store)).toEqual(['demo-3']);
  });

  it('schedules without comparing with the clock', () => {
    const store = createDemoStore(LOAD);
    expect(demoSchedule(store, 'demo-3', 5)).toBe(true);
    expect(byId(store, 'demo-3')).toMatchObject({ status: 'Scheduled', scheduled_at: 5 });
  });

  it.each([
    ['demo-1', 'up', ['demo-1', 'demo-2', 'demo-3', 'demo-4']],
    ['demo-1', 'UP', ['demo-1', 'demo-2', 'demo-3', 'demo-4']],
    ['demo-1', 'down', ['demo-2', 'demo-1', 'demo-3', 'demo-4']],
    ['demo-3', 'up', ['demo-1', 'demo-3', 'demo-2', 'demo-4']],
    ['demo-4', 'down', ['demo-1', 'demo-2', 'demo-3', 'demo-4']],
    ['demo-2', 'Down', ['demo-1', 'demo-2', 'demo-3', 'demo-4']],
  ])('reorders %s %s', (id, direction, order) => {
    const store = createDemoStore(LOAD);
    expect(demoReorder(store, id, direction)).toBe(true);
    expect(ids(store)).toEqual(order);
  });
});

describe('demonstration timer', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('advances only the downloading chunks once a second', () => {
    vi.useFakeTimers();
    const store = createDemoStore(LOAD);
    const before = byId(store, 'demo-1').chunks.map((c) => c.current_byte);
    const stop = startDemoTimer(store, () => LOAD, () => 0.5);
    vi.advanceTimersByTime(999);
    expect(byId(store, 'demo-1').chunks.map((c) => c.current_byte)).toEqual(before);
    vi.advanceTimersByTime(1);
    const iso = byId(store, 'demo-1');
    iso.chunks.forEach((c, k) => {
      expect(c.current_byte - before[k]!).toBe(k >= 7 ? 650_000 : 0);
      expect(c.speed_bps).toBe(k >= 7 ? 650_000 : 0);
    });
    expect(iso.speed_bps).toBe(5 * 650_000);
    const fetched = iso.chunks.reduce((s, c) => s + c.current_byte - c.start_byte, 0);
    expect(iso.downloaded_bytes).toBe(fetched);
    expect(iso.eta_seconds).toBe(Math.floor((iso.total_bytes - fetched) / (5 * 650_000)));
    expect(byId(store, 'demo-3').chunks.map((c) => c.current_byte)).toEqual(createDemoStore(LOAD).downloads[2]!.chunks.map((c) => c.current_byte));
    stop();
  });

  it('draws a step from 400,000 to 899,999 and never passes the chunk end', () => {
    vi.useFakeTimers();
    const store = createDemoStore(LOAD);
    const added = demoAdd(store, { url: 'https://h.test/a', chunks_count: 2 }, LOAD);
    const item = byId(store, added.id);
    item.chunks[1]!.current_byte = item.chunks[1]!.end_byte - 10;
    const draws = [0, 0.999_999_999];
    const stop = startDemoTimer(store, () => LOAD, () => draws.shift() ?? 0);
    vi.advanceTimersByTime(1000);
    expect(item.chunks[0]!.current_byte).toBe(400_000);
    expect(item.chunks[1]).toMatchObject({ current_byte: item.chunks[1]!.end_byte, status: 'Completed', speed_bps: 0 });
    expect(item.speed_bps).toBe(400_010);
    stop();
  });

  it('completes a sample when all of its chunks are done, and then leaves it alone', () => {
    vi.useFakeTimers();
    const store = createDemoStore(LOAD);
    let now = LOAD;
    const stop = startDemoTimer(store, () => now, () => 0.999);
    const iso = byId(store, 'demo-1');
    let ticks = 0;
    while (iso.status === 'Downloading' && ticks < 2000) {
      now += 1000;
      vi.advanceTimersByTime(1000);
      ticks += 1;
    }
    expect(iso).toMatchObject({ status: 'Completed', speed_bps: 0, eta_seconds: 0, completed_at: now });
    expect(iso.chunks.every((c) => c.status === 'Completed')).toBe(true);
    const snapshot = JSON.stringify(iso);
    vi.advanceTimersByTime(5000);
    expect(JSON.stringify(iso)).toBe(snapshot);
    stop();
  });

  it('leaves scheduled and paused samples alone', () => {
    vi.useFakeTimers();
    const store = createDemoStore(LOAD);
    demoAdd(store, { url: 'https://h.test/s', scheduled_at: LOAD + 1 }, LOAD);
    demoPauseAll(store);
    const snapshot = JSON.stringify(store);
    const stop = startDemoTimer(store);
    vi.advanceTimersByTime(3000);
    expect(JSON.stringify(store)).toBe(snapshot);
    stop();
  });
});
