import { describe, expect, it } from 'vitest';
import { makeChunk, makeItem } from '../test/fixtures';
import type { DownloadItem } from '../types';
import { applyListChange, diffList } from './listChange';

const a = makeItem({ id: 'a', chunks: [makeChunk(0, 'Downloading'), makeChunk(1, 'Pending')] });
const b = makeItem({ id: 'b', status: 'Paused' });
const c = makeItem({ id: 'c', status: 'Completed' });
const d = makeItem({ id: 'd', status: 'Queued' });

function moved(item: DownloadItem): DownloadItem {
  const copy = structuredClone(item);
  copy.chunks[0]!.current_byte += 1;
  return copy;
}

// Each case: the list before, the list the next answer holds, whether the items stay in their
// places (a change of fields only) and the ids that must arrive as new objects.
const cases: [string, DownloadItem[], DownloadItem[], boolean, string[]][] = [
  ['nothing changed', [a, b, c], [a, b, c], true, []],
  ['one chunk field changed', [a, b, c], [moved(a), b, c], true, ['a']],
  ['a null became a text', [a, b], [a, { ...b, error_message: 'Connection refused' }], true, ['b']],
  ['an item added at the end', [a, b], [a, b, d], false, ['d']],
  ['an item added at the front', [a, b], [d, a, b], false, ['d']],
  ['an item removed', [a, b, c], [a, c], false, []],
  ['two items swapped', [a, b, c], [b, a, c], false, []],
  ['swapped and one changed', [a, b, c], [c, moved(a), b], false, ['a']],
  ['everything removed', [a, b], [], false, []],
  ['the first answer', [], [a, b], false, ['a', 'b']],
];

describe('diffList and applyListChange', () => {
  it.each(cases)('%s', (_, previous, nextItems, inPlace, fresh) => {
    // The reader's copy is parsed anew from each answer: nothing is shared with the page's copy.
    const next = structuredClone(nextItems);
    for (const [i, item] of nextItems.entries()) if (fresh.includes(item.id)) next[i] = item;
    const change = diffList(structuredClone(previous), next);

    expect(change.keep === null).toBe(inPlace);
    expect(change.items.map((item) => item.id)).toEqual(fresh);

    const applied = applyListChange(previous, structuredClone(change));
    expect(applied).toEqual(nextItems);
    for (const item of applied) {
      const old = previous.find((p) => p.id === item.id);
      if (fresh.includes(item.id)) expect(item).not.toBe(old);
      else expect(item).toBe(old);
    }
    expect(applied === previous).toBe(inPlace && fresh.length === 0);
  });

  it('keeps the change small when one of many items moves', () => {
    const many = Array.from({ length: 1000 }, (_, i) => makeItem({ id: `id-${i}` }));
    const next = structuredClone(many);
    next[500] = { ...next[500]!, downloaded_bytes: 999 };
    const change = diffList(many, next);
    expect(change.keep).toBeNull();
    expect(change.positions).toEqual([500]);
  });

  it('takes entries without an id as new every time', () => {
    const odd = [null, 'text', { filename: 'no id' }] as unknown as DownloadItem[];
    const change = diffList(odd, structuredClone(odd));
    expect(change.positions).toEqual([0, 1, 2]);
    expect(applyListChange(odd, change)).toEqual(odd);
  });
});
