import { useCallback, useEffect, useRef, useState } from 'react';
import { selectionAfterPoll, type SelectionPin } from '../lib/downloadView';
import { keepUnchanged, keepUnchangedStats } from '../lib/keepUnchanged';
import { applyPoll, INITIAL_TRACKER, type CompletionOutcome } from '../lib/poll';
import type { DownloadServiceApi } from '../services/downloadService';
import { EMPTY_STATS, type DownloadItem, type GlobalStats } from '../types';

export const POLL_MS = 600;

/**
 * Keeps the list, the statistics and the selection current: one poll at once, then one every
 * 600 ms whether or not the previous one has finished. Answers are applied as they arrive, except
 * that an answer to a poll sent before the page selected a download does not undo that selection.
 */
export function useDownloadPolling(service: DownloadServiceApi, onOutcome: (outcome: CompletionOutcome) => void) {
  const [downloads, setDownloads] = useState<DownloadItem[]>([]);
  const [stats, setStats] = useState<GlobalStats>(EMPTY_STATS);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  // Whether a poll has answered yet: until then the empty list means "not known", not "nothing".
  const [listed, setListed] = useState(false);
  const tracker = useRef(INITIAL_TRACKER);
  const pollsSent = useRef(0);
  const pin = useRef<SelectionPin | null>(null);
  const outcomeHandler = useRef(onOutcome);

  useEffect(() => {
    outcomeHandler.current = onOutcome;
  }, [onOutcome]);

  const poll = useCallback(async () => {
    pollsSent.current += 1;
    const pollNumber = pollsSent.current;
    let answers;
    try {
      answers = await Promise.all([service.getAllDownloads(), service.getGlobalStats(), service.getSettings()]);
    } catch (error) {
      console.error('Failed to poll downloads', error);
      return;
    }
    const [list, globalStats, settings] = answers;
    setDownloads((previous) => keepUnchanged(previous, list));
    setListed(true);
    setStats((previous) => keepUnchangedStats(previous, globalStats));
    const outcome = applyPoll(tracker.current, list, settings);
    tracker.current = outcome.tracker;
    outcomeHandler.current(outcome);
    const pinned = pin.current;
    setSelectedId((current) => selectionAfterPoll(current, list, pinned, pollNumber));
  }, [service]);

  const select = useCallback((id: string | null) => {
    pin.current = id === null ? null : { id, pollsBefore: pollsSent.current };
    setSelectedId(id);
  }, []);

  useEffect(() => {
    // The poll sets state only after its answers arrive, never within this effect's body.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void poll();
    const timer = setInterval(() => void poll(), POLL_MS);
    return () => clearInterval(timer);
  }, [poll]);

  return { downloads, listed, stats, selectedId, setSelectedId: select, poll };
}
