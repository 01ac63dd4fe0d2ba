// The difference between two polled lists, small enough to post between threads: what a poll
// changed, not the list again. The side that reads the answers keeps its previous copy and makes
// the change; the page applies it to its own copy, which it keeps equal to the reader's by
// applying every change in the order it was made.
import type { DownloadItem } from '../types';
import { sameItem } from './keepUnchanged';

export interface ListChange {
  /** The new list's length. */
  length: number;
  /**
   * For each position of the new list, the position in the previous list of the item it keeps,
   * or -1 for an item in `items`. Null while every item stays where it was (then only the
   * positions in `positions` change).
   */
  keep: Int32Array | null;
  /** Positions in the new list that take a new object, ascending. */
  positions: number[];
  items: DownloadItem[];
}

function idOf(item: unknown): unknown {
  return typeof item === 'object' && item !== null ? (item as DownloadItem).id : undefined;
}

function equal(a: DownloadItem | undefined, b: DownloadItem): boolean {
  return typeof a === 'object' && a !== null && typeof b === 'object' && b !== null && sameItem(a, b);
}

export function diffList(previous: readonly DownloadItem[], next: readonly DownloadItem[]): ListChange {
  const positions: number[] = [];
  const items: DownloadItem[] = [];
  let inPlace = previous.length === next.length;
  for (let i = 0; inPlace && i < next.length; i++) {
    const id = idOf(next[i]);
    inPlace = id !== undefined && id === idOf(previous[i]);
  }
  if (inPlace) {
    for (let i = 0; i < next.length; i++) {
      const item = next[i]!;
      if (!equal(previous[i], item)) {
        positions.push(i);
        items.push(item);
      }
    }
    return { length: next.length, keep: null, positions, items };
  }

  const at = new Map<unknown, number>();
  for (let i = previous.length - 1; i >= 0; i--) at.set(idOf(previous[i]), i);
  const keep = new Int32Array(next.length);
  for (let i = 0; i < next.length; i++) {
    const item = next[i]!;
    const id = idOf(item);
    const j = id === undefined ? undefined : at.get(id);
    if (j !== undefined && equal(previous[j], item)) {
      keep[i] = j;
    } else {
      keep[i] = -1;
      positions.push(i);
      items.push(item);
    }
  }
  return { length: next.length, keep, positions, items };
}

/** The list that `change` describes, made from `previous`; `previous` itself when nothing changed. */
export function applyListChange(previous: DownloadItem[], change: ListChange): DownloadItem[] {
  let next: DownloadItem[];
  if (change.keep === null) {
    if (change.positions.length === 0 && change.length === previous.length) return previous;
    next = previous.slice(0, change.length);
  } else {
    next = new Array<DownloadItem>(change.length);
    for (let i = 0; i < change.length; i++) {
      const j = change.keep[i]!;
      if (j >= 0) next[i] = previous[j]!;
    }
  }
  change.positions.forEach((position, k) => {
    next[position] = change.items[k]!;
  });
  return next;
}
