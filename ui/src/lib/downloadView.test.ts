import { describe, expect, it } from 'vitest';
import { itemsWith, makeItem } from '../test/fixtures';
import { hasCancellable, hasCompleted, nextSelectedId, selectedDownload, shownList, tabCounts } from './downloadView';

const list = itemsWith(['Downloading', 'Queued', 'Scheduled', 'Completed', 'Paused', 'Failed', 'Downloading']);

describe('tabs', () => {
  it('counts each tab by status', () => {
    expect(tabCounts(list)).toEqual({ all: 7, downloading: 2, queued: 2, completed: 1, paused: 2 });
  });

  it.each([
    ['all', ['d0', 'd1', 'd2', 'd3', 'd4', 'd5', 'd6']],
    ['downloading', ['d0', 'd6']],
    ['queued', ['d1', 'd2']],
    ['completed', ['d3']],
    ['paused', ['d4', 'd5']],
  ] as const)('tab %s keeps its statuses in list order', (tab, ids) => {
    expect(shownList(list, tab, '').map((d) => d.id)).toEqual(ids);
  });
});

describe('search', () => {
  const items = [
    makeItem({ id: 'a', filename: 'Ubuntu Desktop.iso', url: 'https://mirror.test/u.iso' }),
    makeItem({ id: 'b', filename: 'video.mp4', url: 'https://CDN.test/Desktop/v.mp4' }),
    makeItem({ id: 'c', filename: 'notes.txt', url: 'https://x.test/n' }),
  ];

  it.each([
    ['', ['a', 'b', 'c']],
    ['   ', ['a', 'b', 'c']],
    ['DESKTOP', ['a', 'b']],
    ['cdn.test', ['b']],
    [' desktop', ['a']],
    ['desktop ', []],
    ['zzz', []],
  ])('"%s" shows %o', (text, ids) => {
    expect(shownList(items, 'all', text).map((d) => d.id)).toEqual(ids);
  });
});

describe('selection', () => {
  it('keeps a selection that is still listed, even when hidden by the tab', () => {
    expect(nextSelectedId('d3', list)).toBe('d3');
    expect(selectedDownload(list, 'd3')?.id).toBe('d3');
  });

  it('falls back to the first downloading item, then the first item, then none', () => {
    const noDownloading = itemsWith(['Paused', 'Completed']);
    expect(nextSelectedId('gone', itemsWith(['Paused', 'Downloading']))).toBe('d1');
    expect(nextSelectedId(null, noDownloading)).toBe('d0');
    expect(nextSelectedId('gone', [])).toBeNull();
    expect(selectedDownload(noDownloading, 'gone')?.id).toBe('d0');
    expect(selectedDownload([], null)).toBeNull();
  });
});

describe('global action guards', () => {
  it.each([
    [['Completed', 'Failed'], true, false],
    [['Failed'], false, false],
    [['Scheduled'], false, true],
    [['Paused', 'Completed'], true, true],
    [[], false, false],
  ] as const)('%o: completed %s, cancellable %s', (statuses, completed, cancellable) => {
    const items = itemsWith([...statuses]);
    expect(hasCompleted(items)).toBe(completed);
    expect(hasCancellable(items)).toBe(cancellable);
  });
});
