import { describe, expect, it, vi } from 'vitest';
import { makeItem } from '../test/fixtures';
import type { DownloadItem } from '../types';
import { createListReplyReader, ListReplyParser, type ListReplyMessage, type ListWorker } from './listReply';

const a = makeItem({ id: 'a' });
const b = makeItem({ id: 'b', status: 'Paused' });

const ok = (value: unknown) => JSON.stringify({ ok: true, value });

/** A worker that runs the real parser when told to, answering by structured clone as a worker does. */
class FakeWorker implements ListWorker {
  onmessage: ((event: MessageEvent<ListReplyMessage>) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  onmessageerror: ((event: MessageEvent) => void) | null = null;
  terminated = false;
  private readonly parser = new ListReplyParser();
  private readonly queue: (string | ArrayBuffer)[] = [];

  postMessage(reply: string | ArrayBuffer): void {
    this.queue.push(typeof reply === 'string' ? reply : reply.slice(0));
  }
  terminate(): void {
    this.terminated = true;
  }
  answerAll(): void {
    for (const reply of this.queue.splice(0)) {
      this.onmessage?.({ data: structuredClone(this.parser.handle(reply)) } as MessageEvent<ListReplyMessage>);
    }
  }
  fail(): void {
    this.onerror?.(new Event('error'));
  }
}

describe('createListReplyReader', () => {
  describe.each([
    ['on the page thread', () => null],
    ['in a worker', () => new FakeWorker()],
  ])('%s', (_, start) => {
    function reader() {
      const worker = start();
      const read = createListReplyReader(() => worker).read;
      // A worker answers later; the page-thread parser at once.
      return (reply: string | ArrayBuffer) => {
        const answer = read(reply);
        worker?.answerAll();
        return answer;
      };
    }

    it('gives the list and keeps the objects of unchanged items from one answer to the next', async () => {
      const read = reader();
      const first = await read(ok([a, b]));
      expect(first).toEqual([a, b]);
      const second = await read(ok([{ ...a, downloaded_bytes: 999 }, b]));
      expect(second![0]!.downloaded_bytes).toBe(999);
      expect(second![1]).toBe(first![1]);
      expect(await read(ok([{ ...a, downloaded_bytes: 999 }, b]))).toBe(second);
    });

    it.each([
      ['a failed command rejects with its error text', JSON.stringify({ ok: false, error: 'Download not found' }), 'Download not found'],
      ['text that is no envelope rejects', 'not json', /^unreadable reply/],
    ])('%s', async (_, reply, error) => {
      await expect(reader()(reply)).rejects.toMatch(error);
    });

    it('answers null for a value that is not a list and keeps the list it had', async () => {
      const read = reader();
      const first = await read(ok([a]));
      expect(await read(ok({ a: 1 }))).toBeNull();
      expect(await read(ok([a]))).toBe(first);
    });

    it('reads the envelope from its UTF-8 bytes', async () => {
      const named = { ...a, filename: 'Ω 😀.bin' };
      expect(await reader()(new TextEncoder().encode(ok([named])).buffer)).toEqual([named]);
    });
  });

  it('applies answers in the order they were given, though the worker answers them together', async () => {
    const worker = new FakeWorker();
    const { read } = createListReplyReader(() => worker);
    const answers = [read(ok([a])), read(ok([a, b])), read(ok([b]))];
    worker.answerAll();
    const [one, two, three] = await Promise.all(answers);
    expect(one!.map((item) => item.id)).toEqual(['a']);
    expect(two!.map((item) => item.id)).toEqual(['a', 'b']);
    expect(two![0]).toBe(one![0]);
    expect(three!.map((item) => item.id)).toEqual(['b']);
    expect(three![0]).toBe(two![1]);
  });

  it('reads on the page thread once the worker fails, starting with the texts it had not answered', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const worker = new FakeWorker();
    const { read } = createListReplyReader(() => worker);
    const first = read(ok([a]));
    worker.answerAll();
    expect(await first).toEqual([a]);
    const waiting = read(ok([a, b]));
    worker.fail();
    expect(worker.terminated).toBe(true);
    expect(await waiting).toEqual([a, b]);
    const list: DownloadItem[] | null = await read(ok([b]));
    expect(list).toEqual([b]);
    expect(error).toHaveBeenCalled();
  });
});

describe('a list answer with a record that is no JSON', () => {
  it('is an unreadable answer, and the list read before it stays', async () => {
    const { read } = createListReplyReader(() => null);
    const first = await read(ok([a]));
    await expect(read('{"ok":true,"value":[{"id":"a",}]}')).rejects.toMatch(/^unreadable reply/);
    expect(await read(ok([a]))).toBe(first);
  });
});
