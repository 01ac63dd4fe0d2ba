import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, type Deferred } from '../test/deferred';
import { makeItem } from '../test/fixtures';
import type { ChunkInfo, DownloadItem } from '../types';
import { FileDetailsDialog, type FileDetailsDialogProps } from './FileDetailsDialog';

const SHA = 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855';
const MD5 = 'd41d8cd98f00b204e9800998ecf8427e';

const completed = (overrides: Partial<DownloadItem> = {}) =>
  makeItem({ id: 'c', status: 'Completed', filename: 'done.iso', save_path: '/srv/dl/done.iso', total_bytes: 3 * 1024 * 1024, ...overrides });

function chunk(index: number, start: number, end: number, current: number, status: ChunkInfo['status']): ChunkInfo {
  return { index, start_byte: start, end_byte: end, current_byte: current, speed_bps: 0, status };
}

/** Every checksum request waits on a deferred answer that the test settles. */
function setup(download: DownloadItem | null) {
  const pending: { id: string; algorithm: string; answer: Deferred<string> }[] = [];
  const service = {
    calculateChecksum: vi.fn((id: string, algorithm: string) => {
      const answer = deferred<string>();
      pending.push({ id, algorithm, answer });
      return answer.promise;
    }),
  };
  const onClose = vi.fn();
  let props: FileDetailsDialogProps = { isOpen: true, download, onClose, service };
  const view = render(<FileDetailsDialog {...props} />);
  const rerender = (change: Partial<FileDetailsDialogProps>) => {
    props = { ...props, ...change };
    view.rerender(<FileDetailsDialog {...props} />);
  };
  const request = (algorithm: string) => pending.find((p) => p.algorithm === algorithm)!;
  return { service, onClose, rerender, request };
}

async function settle(action: () => void) {
  await act(async () => {
    action();
  });
}

const box = (algorithm: 'sha256' | 'md5') => within(screen.getByTestId(`digest-${algorithm}`));
const value = (algorithm: 'sha256' | 'md5') => screen.getByTestId(`digest-value-${algorithm}`);
const computeSha = () => screen.getByRole<HTMLButtonElement>('button', { name: 'Calculate SHA-256' });
const computeMd5 = () => screen.getByRole<HTMLButtonElement>('button', { name: 'Calculate MD5' });

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('facts and chunks', () => {
  it('shows a 0-byte download as 0 B, its first range from 0 B, and the range support', () => {
    setup(completed({ total_bytes: 0, supports_ranges: false, chunks_count: 1, chunks: [chunk(0, 0, 0, 0, 'Completed')] }));
    const facts = screen.getByTestId('facts');
    expect(facts).toHaveTextContent('File Size:0 B');
    expect(facts).toHaveTextContent('Multi-Segment Streams:1 Concurrent Chunks');
    expect(facts).toHaveTextContent('HTTP Range Acceleration:Disabled (Linear)');
    expect(within(facts).getByTitle('/srv/dl/done.iso')).toBeInTheDocument();
    expect(screen.getAllByTestId('chunk-line')[0]).toHaveTextContent('#10 B – 0 B');
  });

  it('lists every chunk with its range, progress and status', () => {
    const MiB = 1024 * 1024;
    setup(
      completed({
        chunks: [
          chunk(0, 0, MiB - 1, MiB, 'Completed'),
          chunk(1, MiB, 2 * MiB - 1, MiB + MiB / 4, 'Downloading'),
          chunk(2, 2 * MiB, 2 * MiB, 2 * MiB + 1, 'Completed'),
          chunk(3, 2 * MiB + 1, 3 * MiB - 1, 2 * MiB + 1, 'Pending'),
        ],
      }),
    );
    expect(screen.getByText(/Chunk Segments Distribution \(4 Chunks\)/)).toBeInTheDocument();
    expect(screen.getByTestId('facts')).toHaveTextContent('HTTP Range Acceleration:Active (HTTP 206 Partial Content)');
    const lines = screen.getAllByTestId('chunk-line');
    expect(lines.map((l) => within(l).getByTestId('chunk-percent').textContent)).toEqual(['100%', '25%', '100%', '0%']);
    expect(lines[1]).toHaveTextContent('#21.0 MB – 2.0 MB');
    expect(lines.map((l) => l.lastElementChild?.textContent)).toEqual(['COMPLETED', 'DOWNLOADING', 'COMPLETED', 'PENDING']);
  });

  it('shows no chunk table for a download without chunk records', () => {
    setup(completed({ chunks: [] }));
    expect(screen.queryByText(/Chunk Segments Distribution/)).toBeNull();
    expect(screen.queryByTestId('chunk-table')).toBeNull();
  });
});

describe('digests', () => {
  it('offers no computation before the download has completed', () => {
    setup(makeItem({ status: 'Downloading' }));
    expect(computeSha().disabled).toBe(true);
    expect(computeMd5().disabled).toBe(true);
    expect(value('sha256')).toHaveTextContent('Available once download completes');
    expect(value('md5')).toHaveTextContent('Available once download completes');
  });

  it('opens with both copy links when the record holds both digests', () => {
    setup(completed({ checksum_sha256: SHA, checksum_md5: MD5 }));
    expect(value('sha256')).toHaveTextContent(SHA);
    expect(value('md5')).toHaveTextContent(MD5);
    expect(screen.getAllByRole('button', { name: 'Copy' })).toHaveLength(2);
    expect(screen.queryByRole('button', { name: /Calculate/ })).toBeNull();
  });

  it('computes both at once, each with its own busy state, whichever answers first', async () => {
    const { service, request } = setup(completed());
    expect(value('sha256')).toHaveTextContent('Click compute to verify file');
    fireEvent.click(computeSha());
    fireEvent.click(computeMd5());
    expect(service.calculateChecksum.mock.calls).toEqual([
      ['c', 'sha256'],
      ['c', 'md5'],
    ]);
    expect(box('sha256').getByRole('button', { name: 'Calculating...' })).toBeDisabled();
    expect(box('md5').getByRole('button', { name: 'Calculating...' })).toBeDisabled();

    await settle(() => request('md5').answer.resolve(MD5));
    expect(value('md5')).toHaveTextContent(MD5);
    expect(box('md5').getByRole('button', { name: 'Copy' })).toBeInTheDocument();
    expect(box('sha256').getByRole('button', { name: 'Calculating...' })).toBeInTheDocument();

    await settle(() => request('sha256').answer.resolve(SHA));
    expect(value('sha256')).toHaveTextContent(SHA);
  });

  it('shows the later failure; starting either computation clears the error', async () => {
    const { request } = setup(completed());
    fireEvent.click(computeSha());
    fireEvent.click(computeMd5());
    await settle(() => request('md5').answer.reject('Downloaded file does not exist on disk'));
    expect(screen.getByRole('alert')).toHaveTextContent('MD5 calculation failed: Downloaded file does not exist on disk');
    await settle(() => request('sha256').answer.reject('Read error: Input/output error'));
    expect(screen.getByRole('alert')).toHaveTextContent('Checksum calculation failed: Read error: Input/output error');
    expect(computeSha()).toBeEnabled();

    fireEvent.click(computeMd5());
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('lets a late answer land after closing, but never under another download', async () => {
    const { rerender, request } = setup(completed());
    fireEvent.click(computeSha());
    rerender({ isOpen: false, download: null });
    await settle(() => request('sha256').answer.resolve(SHA));
    rerender({ isOpen: true, download: completed() });
    // The record handed in anew has no digest yet: the dialog shows the record.
    expect(value('sha256')).toHaveTextContent('Click compute to verify file');

    fireEvent.click(computeMd5());
    rerender({ download: completed({ id: 'other', filename: 'other.iso' }) });
    expect(computeMd5()).toBeEnabled();
    await settle(() => request('md5').answer.resolve(MD5));
    expect(value('md5')).toHaveTextContent('Click compute to verify file');
  });

  it('keeps a digest that arrived while closed when the same record opens again', async () => {
    const record = completed();
    const { rerender, request } = setup(record);
    fireEvent.click(computeSha());
    rerender({ isOpen: false });
    await settle(() => request('sha256').answer.resolve(SHA));
    rerender({ isOpen: true });
    expect(value('sha256')).toHaveTextContent(SHA);
  });

  it('copies a digest and says so for 1.5 s', async () => {
    vi.useFakeTimers();
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    setup(completed({ checksum_sha256: SHA, checksum_md5: MD5 }));
    await settle(() => fireEvent.click(box('md5').getByRole('button', { name: 'Copy' })));
    expect(writeText).toHaveBeenCalledExactlyOnceWith(MD5);
    expect(box('md5').getByRole('button', { name: 'Copied!' })).toBeInTheDocument();
    expect(box('sha256').getByRole('button', { name: 'Copy' })).toBeInTheDocument();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1499);
    });
    expect(box('md5').getByRole('button', { name: 'Copied!' })).toBeInTheDocument();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(box('md5').getByRole('button', { name: 'Copy' })).toBeInTheDocument();
  });

  it('reports a refused clipboard write only to the console', async () => {
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText: () => Promise.reject(new Error('denied')) } });
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    setup(completed({ checksum_sha256: SHA }));
    await settle(() => fireEvent.click(screen.getByRole('button', { name: 'Copy' })));
    expect(errors).toHaveBeenCalledWith('Clipboard write failed:', expect.any(Error));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByRole('button', { name: 'Copy' })).toBeInTheDocument();
  });
});

describe('closing', () => {
  it('closes on Escape, the X and Close, but not on the backdrop', () => {
    const { onClose } = setup(completed());
    fireEvent.click(screen.getByTestId('dialog-backdrop'));
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.click(screen.getByTitle('Close (Esc)'));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalledTimes(3);
  });
});
