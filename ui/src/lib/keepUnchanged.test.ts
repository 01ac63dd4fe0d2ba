import { describe, expect, it } from 'vitest';
import { makeChunk, makeItem } from '../test/fixtures';
import { blankDownload, EMPTY_STATS, type DownloadItem } from '../types';
import { keepUnchanged, keepUnchangedStats } from './keepUnchanged';

describe('keepUnchanged', () => {
  const a = makeItem({ id: 'a', chunks: [makeChunk(0, 'Downloading')] });
  const b = makeItem({ id: 'b', status: 'Paused' });

  it('keeps the array when an answer changes nothing', () => {
    const previous = [a, b];
    expect(keepUnchanged(previous, structuredClone(previous))).toBe(previous);
  });

  it('keeps unchanged items and takes changed ones, down to one chunk field', () => {
    const moved = structuredClone(a);
    moved.chunks[0]!.current_byte += 1;
    const result = keepUnchanged([a, b], [moved, structuredClone(b)]);
    expect(result[0]).toBe(moved);
    expect(result[1]).toBe(b);
  });

  it.each([
    ['an item added', [a, b, makeItem({ id: 'c' })]],
    ['an item removed', [a]],
    ['two items swapped', [b, a]],
  ])('gives a new array for %s, keeping the unchanged objects', (_, next) => {
    const previous = [a, b];
    const result = keepUnchanged(previous, structuredClone(next));
    expect(result).not.toBe(previous);
    expect(result.map((item) => item.id)).toEqual(next.map((item) => item.id));
    for (const item of result) expect(item).toBe(item.id === 'a' ? a : item.id === 'b' ? b : item);
  });

  // Every field of the record's list, so a field added there is compared too.
  it.each(Object.keys(blankDownload()))('sees a change in %s', (key) => {
    const changed: Record<string, unknown> = structuredClone(a);
    const value = changed[key];
    changed[key] = Array.isArray(value)
      ? [...value, makeChunk(value.length, 'Pending')]
      : typeof value === 'number'
        ? value + 1
        : typeof value === 'boolean'
          ? !value
          : `${String(value)}x`;
    const next = changed as unknown as DownloadItem;
    expect(keepUnchanged([a], [next])[0]).toBe(next);
  });

  it('treats a null that became a text as a change', () => {
    const failed = { ...b, error_message: 'Connection refused' };
    expect(keepUnchanged([b], [failed])[0]).toBe(failed);
  });
});

describe('keepUnchangedStats', () => {
  it('keeps the held object when every figure is the same', () => {
    const held = { ...EMPTY_STATS, active_downloads_count: 2 };
    expect(keepUnchangedStats(held, { ...held })).toBe(held);
  });

  it.each(Object.keys(EMPTY_STATS))('takes the new figures when %s changed', (key) => {
    const next = { ...EMPTY_STATS, [key]: 1 };
    expect(keepUnchangedStats(EMPTY_STATS, next)).toBe(next);
  });
});
