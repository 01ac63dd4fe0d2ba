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

/** Two lists as a differ sees them: ids by position, and whether two entries are alike. */
export interface ListPair {
  previousLength: number;
  nextLength: number;
  previousId(index: number): unknown;
  nextId(index: number): unknown;
  /** Whether entry `j` of the previous list and entry `i` of the next one are alike. */
  same(j: number, i: number): boolean;
  /** Entry `i` of the next list, as the page receives it. */
  nextItem(index: number): DownloadItem;
}

/** The change between two lists. Entries without an id never count as alike. */
export function diffLists(pair: ListPair): ListChange {
  const positions: number[] = [];
  const items: DownloadItem[] = [];
  const length = pair.nextLength;
  let inPlace = pair.previousLength === length;
  for (let i = 0; inPlace && i < length; i++) {
    const id = pair.nextId(i);
    inPlace = id !== undefined && id === pair.previousId(i);
  }
  if (inPlace) {
    for (let i = 0; i < length; i++) {
      if (!pair.same(i, i)) {
        positions.push(i);
        items.push(pair.nextItem(i));
      }
    }
    return { length, keep: null, positions, items };
  }

  const at = new Map<unknown, number>();
  for (let i = pair.previousLength - 1; i >= 0; i--) at.set(pair.previousId(i), i);
  const keep = new Int32Array(length);
  for (let i = 0; i < length; i++) {
    const id = pair.nextId(i);
    const j = id === undefined ? undefined : at.get(id);
    if (j !== undefined && pair.same(j, i)) {
      keep[i] = j;
    } else {
      keep[i] = -1;
      positions.push(i);
      items.push(pair.nextItem(i));
    }
  }
  return { length, keep, positions, items };
}

export function diffList(previous: readonly DownloadItem[], next: readonly DownloadItem[]): ListChange {
  return diffLists({
    previousLength: previous.length,
    nextLength: next.length,
    previousId: (i) => idOf(previous[i]),
    nextId: (i) => idOf(next[i]),
    same: (j, i) => equal(previous[j], next[i]!),
    nextItem: (i) => next[i]!,
  });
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
