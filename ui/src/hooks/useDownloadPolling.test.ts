import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DownloadServiceApi } from '../services/downloadService';
import { deferred, type Deferred } from '../test/deferred';
import { makeItem } from '../test/fixtures';
import { EMPTY_STATS, type DownloadItem, type QueueSettings } from '../types';
import { useDownloadPolling } from './useDownloadPolling';

/** A service whose list answers the test gives by hand, one held promise per poll, in send order. */
function heldService() {
  const answers: Deferred<DownloadItem[]>[] = [];
  const service = {
    getAllDownloads: vi.fn(() => {
      const answer = deferred<DownloadItem[]>();
      answers.push(answer);
      return answer.promise;
    }),
    getGlobalStats: vi.fn(() => Promise.resolve(EMPTY_STATS)),
    getSettings: vi.fn(() => Promise.resolve({} as QueueSettings)),
  };
  return { answers, api: service as unknown as DownloadServiceApi };
}

const OLD = makeItem({ id: 'old', status: 'Downloading' });
const ADDED = makeItem({ id: 'added', status: 'Queued' });

describe('download polling', () => {
  // The periodic polls are left out; the test sends each poll itself.
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('keeps a download the page just selected when an answer sent before the selection lacks it', async () => {
    const { answers, api } = heldService();
    const { result } = renderHook(() => useDownloadPolling(api, () => {}));
    await act(async () => answers[0]!.resolve([OLD]));
    expect(result.current.selectedId).toBe('old');

    // A periodic poll goes out, then the add answers and the page selects the new download.
    act(() => void result.current.poll());
    act(() => result.current.setSelectedId('added'));
    act(() => void result.current.poll());

    // The poll sent before the add answers last, with the list as it was.
    await act(async () => answers[2]!.resolve([OLD, ADDED]));
    await act(async () => answers[1]!.resolve([OLD]));
    expect(result.current.selectedId).toBe('added');
    expect(result.current.downloads.map((d) => d.id)).toEqual(['old']);

    // A poll sent after the selection still moves it on once the download is gone.
    act(() => void result.current.poll());
    await act(async () => answers[3]!.resolve([OLD]));
    expect(result.current.selectedId).toBe('old');
  });
});
