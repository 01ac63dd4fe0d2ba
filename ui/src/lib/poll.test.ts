import { describe, expect, it } from 'vitest';
import { makeItem } from '../test/fixtures';
import type { DownloadItem, DownloadStatus } from '../types';
import { applyPoll, INITIAL_TRACKER, type CompletionTracker } from './poll';
import { completionAnnouncement } from './notice';

function list(entries: [string, DownloadStatus][]): DownloadItem[] {
  return entries.map(([id, status]) => makeItem({ id, filename: `${id}.bin`, status }));
}

function run(tracker: CompletionTracker, items: DownloadItem[], settings: object | null = {}) {
  return applyPoll(tracker, items, settings);
}

describe('applyPoll', () => {
  it('seeds on the first poll without announcing what is already complete', () => {
    const first = run(INITIAL_TRACKER, list([['a', 'Completed'], ['b', 'Downloading']]));
    expect(first.newlyCompleted).toEqual([]);
    expect(first.playChime || first.showNotice).toBe(false);
    expect(first.tracker.seeded).toBe(true);
    const second = run(first.tracker, list([['a', 'Completed'], ['b', 'Downloading']]));
    expect(second.newlyCompleted).toEqual([]);
  });

  it('announces a later completion once', () => {
    const seeded = run(INITIAL_TRACKER, list([['b', 'Downloading']])).tracker;
    const done = run(seeded, list([['b', 'Completed']]));
    expect(done.newlyCompleted.map((d) => d.id)).toEqual(['b']);
    expect(done.playChime && done.showNotice).toBe(true);
    expect(run(done.tracker, list([['b', 'Completed']])).newlyCompleted).toEqual([]);
  });

  it('announces once when overlapping polls are applied out of order', () => {
    let tracker = run(INITIAL_TRACKER, list([['b', 'Downloading']])).tracker;
    // Two polls were in flight; the newer answer arrives first, then the older one, then another.
    const answers = [list([['b', 'Completed']]), list([['b', 'Downloading']]), list([['b', 'Completed']])];
    const announced: string[] = [];
    for (const answer of answers) {
      const outcome = run(tracker, answer);
      tracker = outcome.tracker;
      announced.push(...outcome.newlyCompleted.map((d) => d.id));
    }
    expect(announced).toEqual(['b']);
  });

  it('waits for the first successful poll to seed', () => {
    // A failed poll is never applied, so the tracker stays unseeded until one succeeds.
    const outcome = run(INITIAL_TRACKER, list([['x', 'Completed']]));
    expect(outcome.newlyCompleted).toEqual([]);
  });

  it('collects several completions in list order into one announcement', () => {
    const seeded = run(INITIAL_TRACKER, list([['a', 'Downloading'], ['b', 'Queued']])).tracker;
    const outcome = run(seeded, list([['b', 'Completed'], ['a', 'Completed']]));
    expect(outcome.newlyCompleted.map((d) => d.id)).toEqual(['b', 'a']);
    const announcement = completionAnnouncement(outcome.newlyCompleted, 42);
    expect(announcement?.notice).toEqual({ id: 'batch-42', text: '2 downloads finished successfully', time: 42, kind: 'completion' });
    expect(announcement?.desktop).toEqual({ title: 'DiroZadorira: Downloads Complete', body: '2 files have finished downloading.' });
  });

  it.each([
    [{ show_completion_notification: false, play_completion_sound: true }, true, false],
    [{ show_completion_notification: true, play_completion_sound: false }, false, true],
    [{}, true, true],
    [{ show_completion_notification: null, play_completion_sound: null }, true, true],
    [null, true, true],
  ])('settings %o: chime %s, notice %s', (settings, chime, notice) => {
    const seeded = run(INITIAL_TRACKER, list([['a', 'Downloading']])).tracker;
    const outcome = run(seeded, list([['a', 'Completed']]), settings);
    expect(outcome.playChime).toBe(chime);
    expect(outcome.showNotice).toBe(notice);
  });

  it('announces a completed download again only under a new id', () => {
    let tracker = run(INITIAL_TRACKER, list([['a', 'Completed']])).tracker;
    tracker = run(tracker, []).tracker;
    expect(run(tracker, list([['a', 'Completed']])).newlyCompleted).toEqual([]);
    expect(run(tracker, list([['a2', 'Completed']])).newlyCompleted.map((d) => d.id)).toEqual(['a2']);
  });
});

describe('completionAnnouncement', () => {
  it('names the one download that finished', () => {
    const announcement = completionAnnouncement([makeItem({ id: 'z', filename: 'movie.mp4' })], 7);
    expect(announcement?.notice).toEqual({ id: 'z', text: 'movie.mp4', time: 7, kind: 'completion' });
    expect(announcement?.desktop).toEqual({ title: 'DiroZadorira: Download Complete', body: 'movie.mp4 has finished downloading.' });
    expect(completionAnnouncement([], 7)).toBeNull();
  });
});
