// Reading the answers to `get_all_downloads` away from the page's thread. A long list answers
// with megabytes of JSON text; parsing it and comparing it with the last answer on the page's
// thread held up the frame after every poll. A worker (listReply.worker.ts) now takes each
// answer's bytes (handed over without a copy), compares each record's bytes with the previous
// answer's, parses only the records that changed and posts back only the change; the page
// applies the change to its own copy. Where no worker can run (jsdom, or a worker that fails to
// start) the same parser runs on this thread.
import type { DownloadItem } from '../types';
import { applyListChange, diffList, diffLists, type ListChange } from '../lib/listChange';
import { parseRecord, quickId, sameRecord, scanListReply, type ListRecords } from '../lib/listRecords';

/** What the reader makes of one answer's envelope text. */
export type ListReplyMessage =
  | { kind: 'list'; change: ListChange }
  /** The command answered with something other than a list. */
  | { kind: 'other' }
  /** The command failed (its error text) or the text was not a reply envelope. */
  | { kind: 'failed'; error: string };

const encoder = new TextEncoder();
const decoder = new TextDecoder();

function idOf(item: unknown): unknown {
  return typeof item === 'object' && item !== null ? (item as DownloadItem).id : undefined;
}

/**
 * Keeps the records of the last list it read, as bytes; each answer gives the change from that
 * list. A record whose bytes are the same as last time is not parsed again.
 */
export class ListReplyParser {
  private previous: ListRecords | null = null;
  private previousIds: unknown[] = [];

  /** `reply`: the envelope's text or its UTF-8 bytes. */
  handle(reply: string | ArrayBuffer): ListReplyMessage {
    const bytes = typeof reply === 'string' ? encoder.encode(reply) : new Uint8Array(reply);
    const records = scanListReply(bytes);
    if (records) {
      try {
        return this.changeTo(records);
      } catch {
        // A record that is not JSON: the whole text says what is wrong with it.
      }
    }
    return this.handleParsed(bytes);
  }

  private changeTo(records: ListRecords): ListReplyMessage {
    const previous = this.previous;
    const previousIds = this.previousIds;
    const length = records.starts.length;
    const parsed = new Map<number, unknown>();
    const parse = (i: number) => {
      if (!parsed.has(i)) parsed.set(i, parseRecord(records, i));
      return parsed.get(i);
    };
    const ids = new Array<unknown>(length);
    for (let i = 0; i < length; i++) ids[i] = quickId(records, i) ?? idOf(parse(i));
    const change = diffLists({
      previousLength: previous ? previousIds.length : 0,
      nextLength: length,
      previousId: (i) => previousIds[i],
      nextId: (i) => ids[i],
      same: (j, i) => previous !== null && sameRecord(previous, j, records, i),
      nextItem: (i) => parse(i) as DownloadItem,
    });
    this.previous = records;
    this.previousIds = ids;
    return { kind: 'list', change };
  }

  // Text the scanner does not follow: parsed whole, as it always was.
  private handleParsed(bytes: Uint8Array): ListReplyMessage {
    let envelope: unknown;
    try {
      envelope = JSON.parse(decoder.decode(bytes));
    } catch (error) {
      return { kind: 'failed', error: `unreadable reply: ${String(error)}` };
    }
    if (typeof envelope !== 'object' || envelope === null) return { kind: 'failed', error: 'unreadable reply' };
    const { ok, value, error } = envelope as { ok?: unknown; value?: unknown; error?: unknown };
    if (ok !== true) return { kind: 'failed', error: String(error) };
    if (!Array.isArray(value)) return { kind: 'other' };
    // Every item arrives anew; the next answer is compared with no list.
    const change = diffList([], value as DownloadItem[]);
    this.previous = null;
    this.previousIds = [];
    return { kind: 'list', change };
  }
}

/** The part of a Worker that the reader uses. */
export interface ListWorker {
  postMessage(reply: string | ArrayBuffer, transfer: Transferable[]): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<ListReplyMessage>) => void) | null;
  onerror: ((event: Event) => void) | null;
  onmessageerror: ((event: MessageEvent) => void) | null;
}

export interface ListReplyReader {
  /**
   * The list that a reply envelope (its text or UTF-8 bytes) holds, or null when the command
   * answered with something else. Rejects with the command's error text when it failed. Replies
   * are read in the order given; bytes are handed over, not copied, and must not be used again.
   */
  read(reply: string | ArrayBuffer): Promise<DownloadItem[] | null>;
}

export function startListWorker(): ListWorker | null {
  if (typeof Worker !== 'function') return null;
  try {
    return new Worker(new URL('./listReply.worker.ts', import.meta.url), { type: 'module' }) as unknown as ListWorker;
  } catch (error) {
    console.error('The list reader runs on the page thread', error);
    return null;
  }
}

interface Waiting {
  reply: string | ArrayBuffer;
  resolve: (list: DownloadItem[] | null) => void;
  reject: (error: string) => void;
}

export function createListReplyReader(startWorker: () => ListWorker | null = startListWorker): ListReplyReader {
  // Unchanged items keep their objects here, so the page's memoised rows skip them.
  let copy: DownloadItem[] = [];
  let local: ListReplyParser | null = null;
  // Replies posted to the worker, oldest first; the worker answers them in that order.
  const waiting: Waiting[] = [];

  function settle(entry: Waiting, message: ListReplyMessage): void {
    if (message.kind === 'list') {
      copy = applyListChange(copy, message.change);
      entry.resolve(copy);
    } else if (message.kind === 'other') {
      entry.resolve(null);
    } else {
      entry.reject(message.error);
    }
  }

  function readHere(entry: Waiting): void {
    local ??= new ListReplyParser();
    settle(entry, local.handle(entry.reply));
  }

  let worker: ListWorker | null = null;
  // A worker that cannot run hands its unanswered replies to a parser on this thread (those sent
  // as bytes are gone with it and fail their poll; the next poll reads here). That parser starts
  // from an empty list, and so does the copy here.
  const fallBack = (event: unknown) => {
    if (!worker) return;
    console.error('The list reader runs on the page thread', event);
    worker.terminate();
    worker = null;
    copy = [];
    for (const entry of waiting.splice(0)) readHere(entry);
  };
  worker = startWorker();
  if (worker) {
    worker.onmessage = (event) => {
      const entry = waiting.shift();
      if (entry) settle(entry, event.data);
    };
    worker.onerror = fallBack;
    worker.onmessageerror = fallBack;
  }

  return {
    read: (reply) =>
      new Promise((resolve, reject) => {
        const entry: Waiting = { reply, resolve, reject };
        if (worker) {
          waiting.push(entry);
          // A text goes over as its bytes, handed over rather than copied. Making them is also
          // what gets the text collected soon: a long text from the host weighs little with this
          // thread's collector, new bytes weigh their size.
          const sent = typeof reply === 'string' ? encoder.encode(reply).buffer : reply;
          worker.postMessage(sent, [sent]);
        } else {
          readHere(entry);
        }
      }),
  };
}
