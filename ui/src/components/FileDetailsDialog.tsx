import { Check, Copy, Cpu, Info, ShieldCheck } from 'lucide-react';
import type { ReactNode } from 'react';
import { useDigests, type DigestAlgorithm } from '../hooks/useDigests';
import type { TextKey } from '../i18n/tableKeys';
import { useLanguage } from '../i18n/useLanguage';
import { chunkPercentText, chunkProgress } from '../lib/chunkProgress';
import { formatBytes } from '../lib/format';
import type { DownloadServiceApi } from '../services/downloadService';
import type { ChunkInfo, DownloadItem } from '../types';
import { DialogFrame } from './DialogFrame';
import { FooterBand, PANEL_CLASS, PLAIN_BUTTON_CLASS } from './DialogParts';

export interface FileDetailsDialogProps {
  isOpen: boolean;
  /** The record as it was when the menu entry was chosen; the dialog draws nothing without one. */
  download: DownloadItem | null;
  onClose: () => void;
  service: Pick<DownloadServiceApi, 'calculateChecksum'>;
}

const DIGESTS: readonly { algorithm: DigestAlgorithm; labelKey: TextKey; label: string; computeKey: TextKey; compute: string }[] = [
  { algorithm: 'sha256', labelKey: 'sha256Hash', label: 'SHA-256 Checksum', computeKey: 'calculateSha', compute: 'Calculate SHA-256' },
  { algorithm: 'md5', labelKey: 'md5Hash', label: 'MD5 Checksum', computeKey: 'calculateMd5', compute: 'Calculate MD5' },
];

const MUTED = 'text-slate-500 dark:text-slate-400';
const STRONG = 'text-slate-800 dark:text-slate-100';
const BOX = 'border-slate-200 bg-slate-50 dark:border-qivo-border dark:bg-qivo-dark';
const LINK_LOOK =
  'inline-flex items-center gap-1 text-[11px] font-bold transition-opacity disabled:cursor-not-allowed disabled:opacity-40 text-cyan-600 enabled:hover:text-cyan-700 dark:text-cyan-400 dark:enabled:hover:text-cyan-300';

function FactRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex items-baseline justify-between gap-4">
      <span className={`shrink-0 font-mono ${MUTED}`}>{label}</span>
      {children}
    </div>
  );
}

function statusColour(status: ChunkInfo['status']): string {
  if (status === 'Completed') return 'text-emerald-500';
  if (status === 'Downloading') return 'text-cyan-500';
  return 'text-slate-400';
}

/** Both digests, each with its compute or copy button; computing waits for the finished file. */
function DigestSection({ digests, completed }: { digests: ReturnType<typeof useDigests>; completed: boolean }) {
  const { t } = useLanguage();
  return (
    <section className="space-y-3">
      <h3 className="flex items-center gap-2 text-sm font-bold">
        <ShieldCheck className="size-4 shrink-0 text-emerald-500" />
        {t('fileDetailsTitle', 'File Details & Integrity')}
      </h3>
      {DIGESTS.map(({ algorithm, labelKey, label, computeKey, compute }) => {
        const digest = digests.digest[algorithm];
        const busy = digests.busy[algorithm];
        return (
          <div key={algorithm} className={`rounded-xl border p-3 ${BOX}`} data-testid={`digest-${algorithm}`}>
            <div className="mb-2 flex items-center justify-between gap-3">
              <span className={`text-xs font-bold ${MUTED}`}>{t(labelKey, label)}</span>
              {digest ? (
                <button type="button" className={LINK_LOOK} onClick={() => digests.copy(algorithm)}>
                  {digests.copied[algorithm] ? (
                    <>
                      <Check className="size-3.5 text-emerald-500" />
                      <span className="text-emerald-500">{t('copied', 'Copied!')}</span>
                    </>
                  ) : (
                    <>
                      <Copy className="size-3.5" />
                      Copy
                    </>
                  )}
                </button>
              ) : (
                <button type="button" className={LINK_LOOK} disabled={busy || !completed} onClick={() => digests.compute(algorithm)}>
                  {busy ? 'Calculating...' : t(computeKey, compute)}
                </button>
              )}
            </div>
            <div
              data-testid={`digest-value-${algorithm}`}
              className={`font-mono text-[11px] break-all select-all ${digest ? STRONG : MUTED}`}
            >
              {digest ?? (completed ? 'Click compute to verify file' : 'Available once download completes')}
            </div>
          </div>
        );
      })}
    </section>
  );
}

/** Every chunk's byte range, progress and status. */
function ChunkTable({ chunks }: { chunks: readonly ChunkInfo[] }) {
  const { t } = useLanguage();
  return (
    <section className="space-y-3">
      <h3 className="flex items-center gap-2 text-sm font-bold">
        <Cpu className="size-4 shrink-0 text-cyan-500" />
        <span>
          {t('chunkDistribution', 'Chunk Segments Distribution')} ({chunks.length} {t('chunks', 'Chunks')})
        </span>
      </h3>
      <div className={`overflow-hidden rounded-xl border ${BOX}`}>
        <div
          className={`grid grid-cols-12 gap-2 border-b px-3 py-2 text-[10px] font-bold tracking-wide ${MUTED} border-slate-200 dark:border-qivo-border`}
        >
          <span className="col-span-2">Chunk</span>
          <span className="col-span-5">Byte Range</span>
          <span className="col-span-3">Progress</span>
          <span className="col-span-2 text-end">Status</span>
        </div>
        <div className="max-h-48 overflow-y-auto" data-testid="chunk-table">
          {chunks.map((chunk, position) => (
            <div
              key={position}
              data-testid="chunk-line"
              className="grid grid-cols-12 items-center gap-2 px-3 py-1.5 text-xs odd:bg-white dark:odd:bg-qivo-surface/30"
            >
              <span className="col-span-2 font-mono font-bold text-cyan-500">#{position + 1}</span>
              <span className={`col-span-5 truncate font-mono text-[11px] ${MUTED}`}>
                {formatBytes(chunk.start_byte)} – {formatBytes(chunk.end_byte)}
              </span>
              <span className="col-span-3 flex items-center gap-2">
                <span className="h-1.5 min-w-0 flex-1 overflow-hidden rounded-full bg-slate-200 dark:bg-slate-700">
                  <span className="block h-full rounded-full bg-cyan-500" style={{ width: `${chunkProgress(chunk)}%` }} />
                </span>
                <span className="font-mono text-[10px]" data-testid="chunk-percent">
                  {chunkPercentText(chunk)}
                </span>
              </span>
              <span className={`col-span-2 text-end text-[10px] font-bold uppercase ${statusColour(chunk.status)}`}>
                {chunk.status.toUpperCase()}
              </span>
            </div>
          ))}
        </div>
      </div>
    </section>
  );
}

/** The facts, digests and chunk segments of one download. */
export function FileDetailsDialog({ isOpen, download, onClose, service }: FileDetailsDialogProps) {
  const { t } = useLanguage();
  const digests = useDigests(download, (id, algorithm) => service.calculateChecksum(id, algorithm));
  if (!isOpen || !download) return null;

  const completed = download.status === 'Completed';

  return (
    <DialogFrame
      isOpen
      icon={<Info className="size-5" />}
      tileClass="bg-cyan-500/15 text-cyan-500"
      title={t('details', 'Details & Checksum')}
      subtitle={
        <span className="block truncate" title={download.filename} dir="auto">
          {download.filename}
        </span>
      }
      onClose={onClose}
      cardClass="max-w-2xl max-h-[90vh]"
    >
      <div className="min-h-0 flex-1 space-y-5 overflow-y-auto p-6">
        {digests.error && (
          <div
            role="alert"
            className="rounded-xl border border-rose-500/30 bg-rose-500/10 px-3 py-2.5 text-xs break-words text-rose-600 dark:text-rose-400"
          >
            {digests.error}
          </div>
        )}

        <div className={`space-y-2 p-4 text-xs ${PANEL_CLASS}`} data-testid="facts">
          <FactRow label="File Size:">
            <span className={`font-mono font-bold ${STRONG}`}>{formatBytes(download.total_bytes)}</span>
          </FactRow>
          <FactRow label="Disk Location:">
            <span className={`min-w-0 truncate font-mono ${STRONG}`} title={download.save_path}>
              {download.save_path}
            </span>
          </FactRow>
          <FactRow label="Multi-Segment Streams:">
            <span className="font-mono font-bold text-cyan-500">{download.chunks_count} Concurrent Chunks</span>
          </FactRow>
          <FactRow label="HTTP Range Acceleration:">
            {download.supports_ranges ? (
              <span className="font-mono text-emerald-500">Active (HTTP 206 Partial Content)</span>
            ) : (
              <span className="font-mono text-amber-500">Disabled (Linear)</span>
            )}
          </FactRow>
        </div>

        <DigestSection digests={digests} completed={completed} />

        {download.chunks.length > 0 && <ChunkTable chunks={download.chunks} />}
      </div>

      <FooterBand>
        <button type="button" className={PLAIN_BUTTON_CLASS} onClick={onClose}>
          {t('close', 'Close')}
        </button>
      </FooterBand>
    </DialogFrame>
  );
}
