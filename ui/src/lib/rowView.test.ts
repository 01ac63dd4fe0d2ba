import { describe, expect, it } from 'vitest';
import { makeChunk, makeItem } from '../test/fixtures';
import { barStyle, barWidth, chunkCells, chunkCount, menuEntries, progressPercent, rowButtons } from './rowView';

describe('chunk count and progress', () => {
  it.each([
    [{ chunks_count: 12 }, 12],
    [{ chunks_count: 0, chunks: [makeChunk(0, 'Pending'), makeChunk(1, 'Pending')] }, 2],
    [{ chunks_count: 0, chunks: [] }, 16],
  ])('%o has %i cells', (fields, n) => {
    expect(chunkCount(makeItem(fields))).toBe(n);
    expect(chunkCells(makeItem(fields))).toHaveLength(n);
  });

  it.each([
    [0, 0, 0, 1],
    [500, 0, 0, 1],
    [250, 1000, 25, 25],
    [1500, 1000, 150, 100],
    [1, 1_000_000, 0.0001, 1],
  ])('%i of %i is %f %% with a bar of %f %%', (downloaded, total, p, bar) => {
    const percent = progressPercent(makeItem({ downloaded_bytes: downloaded, total_bytes: total }));
    expect(percent).toBeCloseTo(p);
    expect(barWidth(percent)).toBeCloseTo(bar);
  });
});

describe('chunkCells', () => {
  it('follows chunk entries by position', () => {
    const item = makeItem({
      chunks_count: 5,
      chunks: [makeChunk(0, 'Completed'), makeChunk(1, 'Downloading'), makeChunk(2, 'Failed'), makeChunk(3, 'Pending')],
      downloaded_bytes: 1000,
    });
    // The fifth cell has no entry: it follows the percentage (100 %).
    expect(chunkCells(item)).toEqual(['done', 'active', 'failed', 'idle', 'done']);
  });

  it('fills cells without entries by percentage; only the first four pulse', () => {
    const item = makeItem({ chunks_count: 6, chunks: [], total_bytes: 600, downloaded_bytes: 200 });
    expect(chunkCells(item)).toEqual(['done', 'done', 'active', 'active', 'idle', 'idle']);
    expect(chunkCells({ ...item, status: 'Paused' })).toEqual(['done', 'done', 'idle', 'idle', 'idle', 'idle']);
  });

  it('shows a completed download without entries all done, and a failed entry rose', () => {
    const done = makeItem({ status: 'Completed', chunks_count: 0, chunks: [], total_bytes: 300, downloaded_bytes: 300 });
    expect(new Set(chunkCells(done))).toEqual(new Set(['done']));
    expect(chunkCells({ ...done, chunks: [makeChunk(0, 'Failed')] })[0]).toBe('failed');
  });

  it('never marks cells done when the size is unknown', () => {
    expect(chunkCells(makeItem({ total_bytes: 0, downloaded_bytes: 5000, status: 'Paused' }))).toEqual(['idle', 'idle', 'idle', 'idle']);
  });
});

describe('row actions', () => {
  it.each([
    ['Downloading', ['inspect', 'pause', 'stop', 'more']],
    ['Paused', ['inspect', 'resume', 'more']],
    ['Queued', ['inspect', 'resume', 'more']],
    ['Failed', ['inspect', 'resume', 'more']],
    ['Scheduled', ['inspect', 'resume', 'more']],
    ['Completed', ['inspect', 'openFile', 'openFolder', 'more']],
  ] as const)('%s offers %o', (status, buttons) => {
    expect(rowButtons(status)).toEqual(buttons);
  });

  it.each([
    ['Completed', ['details', 'divider', 'copyUrl', 'divider', 'remove', 'deleteFile']],
    ['Queued', ['schedule', 'moveUp', 'moveDown', 'divider', 'copyUrl', 'divider', 'remove', 'deleteFile']],
    ['Failed', ['schedule', 'moveUp', 'moveDown', 'divider', 'copyUrl', 'divider', 'remove', 'deleteFile']],
    ['Downloading', ['copyUrl', 'divider', 'remove', 'deleteFile']],
  ] as const)('the %s menu lists %o', (status, entries) => {
    expect(menuEntries(status)).toEqual(entries);
  });

  it.each([
    ['Completed', 'completed'],
    ['Downloading', 'downloading'],
    ['Failed', 'failed'],
    ['Paused', 'waiting'],
    ['Queued', 'waiting'],
    ['Scheduled', 'waiting'],
  ] as const)('a %s bar is styled %s', (status, style) => {
    expect(barStyle(status)).toBe(style);
  });
});
