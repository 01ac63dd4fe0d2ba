import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { errorText } from '../lib/notice';
import type { DownloadItem } from '../types';

export type DigestAlgorithm = 'sha256' | 'md5';

export interface DigestState {
  digest: Record<DigestAlgorithm, string | null>;
  busy: Record<DigestAlgorithm, boolean>;
  copied: Record<DigestAlgorithm, boolean>;
  error: string | null;
}

const FAILURE_PREFIX: Record<DigestAlgorithm, string> = {
  sha256: 'Checksum calculation failed: ',
  md5: 'MD5 calculation failed: ',
};

const COPIED_MS = 1500;

function fromRecord(download: DownloadItem | null): DigestState {
  return {
    digest: { sha256: download?.checksum_sha256 ?? null, md5: download?.checksum_md5 ?? null },
    busy: { sha256: false, md5: false },
    copied: { sha256: false, md5: false },
    error: null,
  };
}

/**
 * The details dialog's two digests: taken from the record, computed on request (both may run at
 * once, each with its own busy flag; the later failure's text is the one shown) and copied.
 *
 * An answer applies as long as the dialog has not been handed another download, also after it
 * was closed; an answer for a download it no longer shows is dropped, so one file's digest never
 * appears under another file's name.
 */
export function useDigests(download: DownloadItem | null, calculate: (id: string, algorithm: DigestAlgorithm) => Promise<string>) {
  const [state, setState] = useState<DigestState>(() => fromRecord(download));
  // The last download handed in; closing (no download) keeps it, so a late answer still lands.
  const [shown, setShown] = useState(download);
  const shownId = useRef(download?.id ?? null);
  const copiedTimers = useRef<Record<DigestAlgorithm, ReturnType<typeof setTimeout> | undefined>>({ sha256: undefined, md5: undefined });

  if (download !== null && download !== shown) {
    setShown(download);
    // The same download handed in anew keeps its running computations; another one starts afresh.
    const sameDownload = shown !== null && download.id === shown.id;
    setState((s) => ({ ...fromRecord(download), busy: sameDownload ? s.busy : fromRecord(null).busy }));
  }

  useLayoutEffect(() => {
    if (shown) shownId.current = shown.id;
  }, [shown]);

  useEffect(() => {
    const timers = copiedTimers.current;
    return () => {
      clearTimeout(timers.sha256);
      clearTimeout(timers.md5);
    };
  }, []);

  const compute = (algorithm: DigestAlgorithm) => {
    if (!shown) return;
    const id = shown.id;
    const update = (change: (s: DigestState) => DigestState) => {
      if (shownId.current === id) setState(change);
    };
    setState((s) => ({ ...s, busy: { ...s.busy, [algorithm]: true }, error: null }));
    calculate(id, algorithm)
      .then(
        (digest) => update((s) => ({ ...s, digest: { ...s.digest, [algorithm]: digest } })),
        (error: unknown) => update((s) => ({ ...s, error: FAILURE_PREFIX[algorithm] + errorText(error, '') })),
      )
      .finally(() => update((s) => ({ ...s, busy: { ...s.busy, [algorithm]: false } })));
  };

  const copy = (algorithm: DigestAlgorithm) => {
    const digest = state.digest[algorithm];
    if (!digest || !navigator.clipboard?.writeText) return;
    navigator.clipboard.writeText(digest).then(
      () => {
        setState((s) => ({ ...s, copied: { ...s.copied, [algorithm]: true } }));
        clearTimeout(copiedTimers.current[algorithm]);
        copiedTimers.current[algorithm] = setTimeout(
          () => setState((s) => ({ ...s, copied: { ...s.copied, [algorithm]: false } })),
          COPIED_MS,
        );
      },
      (error: unknown) => console.error('Clipboard write failed:', error),
    );
  };

  return { ...state, compute, copy };
}
