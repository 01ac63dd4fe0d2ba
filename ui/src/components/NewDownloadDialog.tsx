import { CircleCheck, Clock, Download, Sparkles, Zap } from 'lucide-react';
import { useEffect, useState, type CSSProperties, type FormEvent } from 'react';
import { useOpening } from '../hooks/useOpening';
import { useLanguage } from '../i18n/useLanguage';
import {
  buildAddRequest,
  initialAddForm,
  openedAddForm,
  probeSizeText,
  withPastedText,
  withProbeAnswer,
  withTypedName,
  withUrl,
  type AddForm,
} from '../lib/addForm';
import { errorText } from '../lib/notice';
import { pickFolder } from '../lib/pickFolder';
import type { DownloadServiceApi } from '../services/downloadService';
import type { AddDownloadRequest, ProbeResult } from '../types';
import { DialogFrame } from './DialogFrame';
import { TimeField } from './TimeField';
import { ErrorLine, FolderField, FooterBand, INPUT_CLASS, LABEL_CLASS, PANEL_CLASS, PLAIN_BUTTON_CLASS, PRIMARY_BUTTON_CLASS } from './DialogParts';

export interface NewDownloadDialogProps {
  isOpen: boolean;
  onClose: () => void;
  onAddDownload: (request: AddDownloadRequest) => void;
  defaultSaveDir: string;
  /** A link dropped on the 3D view; empty when opened from the New Download button. */
  initialUrl: string;
  service: Pick<DownloadServiceApi, 'getSettings' | 'probeUrl' | 'selectFolder'>;
}

const SLIDER_MARKS = ['1 (Single)', '8 (Standard)', '12 (High Speed)', '16 (Max Throughput)'];

/** How far the slider's fill reaches, in percent; a count outside 1..16 pins it to an end. */
function sliderFill(chunks: number): number {
  return (Math.min(Math.max(chunks, 1), 16) - 1) * (100 / 15);
}

/** The form and the way to change it, as the dialog's parts take them. */
interface FormPartProps {
  form: AddForm;
  update: (change: (f: AddForm) => AddForm) => void;
}

const MUTED = 'text-slate-500 dark:text-slate-400';

/** The URL field with its paste and probe buttons. */
function UrlField({ form, update, onPaste, onProbe }: FormPartProps & { onPaste: () => void; onProbe: () => void }) {
  const { t } = useLanguage();
  return (
    <div>
      <div className="mb-1.5 flex items-center justify-between gap-3">
        <label htmlFor="dz-add-url" className={LABEL_CLASS}>
          {t('downloadUrl', 'Download URL')}
        </label>
        <button
          type="button"
          onClick={onPaste}
          className="font-mono text-[11px] font-semibold hover:underline text-cyan-600 dark:text-cyan-400"
        >
          {t('pasteClipboard', 'Paste from Clipboard')}
        </button>
      </div>
      <div className="flex gap-2">
        <input
          id="dz-add-url"
          type="text"
          required
          spellCheck={false}
          autoComplete="off"
          className={INPUT_CLASS}
          placeholder="https://downloads.example.com/software/installer.iso"
          value={form.url}
          onChange={(e) => {
            const url = e.target.value;
            update((f) => withUrl(f, url));
          }}
        />
        <button
          type="button"
          onClick={onProbe}
          disabled={form.probing || form.url.trim() === ''}
          className="inline-flex shrink-0 items-center gap-1.5 rounded-xl border px-4 text-sm font-bold transition-colors disabled:cursor-not-allowed disabled:opacity-50 border-cyan-300 bg-cyan-50 text-cyan-700 enabled:hover:bg-cyan-100 dark:border-cyan-500/40 dark:bg-cyan-500/10 dark:text-cyan-300 dark:enabled:hover:bg-cyan-500/20"
        >
          <Sparkles className={`size-4 ${form.probing ? 'animate-pulse' : ''}`} />
          {form.probing ? 'Probing...' : 'Probe'}
        </button>
      </div>
    </div>
  );
}

/** What the probe found: the size and whether the server serves ranges. */
function ProbePanel({ probe }: { probe: ProbeResult }) {
  return (
    <div
      data-testid="probe-panel"
      className="space-y-1 rounded-xl border px-3 py-2.5 text-xs border-cyan-200 bg-cyan-50/70 text-slate-600 dark:border-cyan-500/30 dark:bg-cyan-500/10 dark:text-slate-300"
    >
      <div className="flex items-center gap-2">
        <CircleCheck className="size-4 shrink-0 text-emerald-500" />
        <span className="font-mono">
          Size: <span className="font-bold text-slate-800 dark:text-slate-100">{probeSizeText(probe.total_bytes)}</span>
        </span>
      </div>
      <div className="ps-6">
        <span className="font-mono">
          Range Requests:{' '}
          {probe.supports_ranges ? (
            <span className="font-bold text-emerald-500">Supported (8–16x multi-chunk ready)</span>
          ) : (
            <span className="text-amber-500">Single stream fallback</span>
          )}
        </span>
      </div>
    </div>
  );
}

/** The file name; it follows the URL while it holds the name the form took from it. */
function NameField({ form, update }: FormPartProps) {
  const { t } = useLanguage();
  return (
    <div>
      <label htmlFor="dz-add-name" className={`mb-1.5 block ${LABEL_CLASS}`}>
        {t('filenameLabel', 'Save As Filename')}
      </label>
      <input
        id="dz-add-name"
        type="text"
        spellCheck={false}
        autoComplete="off"
        className={INPUT_CLASS}
        placeholder="archive.zip"
        value={form.filename}
        onChange={(e) => {
          const name = e.target.value;
          update((f) => withTypedName(f, name));
        }}
      />
    </div>
  );
}

/** The chunk count: a slider from 1 to 16 with its badge and marks. */
function ChunkSlider({ form, update }: FormPartProps) {
  const { t } = useLanguage();
  return (
    <div className={`p-4 ${PANEL_CLASS}`}>
      <div className="flex items-center justify-between gap-3">
        <label htmlFor="dz-add-chunks" className="flex items-center gap-2 text-sm font-semibold">
          <Zap className="size-4 shrink-0 text-cyan-500" />
          {t('parallelChunks', 'Parallel Chunks (Connections)')}
        </label>
        <span
          data-testid="chunk-badge"
          className="shrink-0 rounded-lg px-2 py-1 font-mono text-[11px] font-bold bg-cyan-100 text-cyan-700 dark:bg-cyan-500/15 dark:text-cyan-300"
        >
          {form.chunks} Streams (3x–5x Speed Gain)
        </span>
      </div>
      <input
        id="dz-add-chunks"
        type="range"
        min={1}
        max={16}
        step={1}
        value={form.chunks}
        onChange={(e) => {
          const chunks = Number(e.target.value);
          update((f) => ({ ...f, chunks }));
        }}
        className="dz-range mt-4 mb-2 block w-full"
        style={{ '--fill': `${sliderFill(form.chunks)}%` } as CSSProperties}
      />
      <div className={`mt-1 flex justify-between text-[10px] ${MUTED}`}>
        {SLIDER_MARKS.map((mark) => (
          <span key={mark} className="font-mono">
            {mark}
          </span>
        ))}
      </div>
    </div>
  );
}

/** The choice to start later, and the time field while it is on. */
function ScheduleChoice({ form, update }: FormPartProps) {
  const { t } = useLanguage();
  return (
    <div className="border-t pt-4 border-slate-200 dark:border-qivo-border">
      <label className="flex w-fit cursor-pointer items-center gap-2 text-sm font-semibold">
        <input
          type="checkbox"
          className="size-4 cursor-pointer accent-cyan-500"
          checked={form.scheduleOn}
          onChange={(e) => {
            const scheduleOn = e.target.checked;
            update((f) => ({ ...f, scheduleOn }));
          }}
        />
        {t('scheduleLater', 'Schedule Download Later')}
      </label>
      {form.scheduleOn && (
        <div className="mt-3 flex items-start gap-2">
          <Clock className="mt-3 size-4 shrink-0 text-purple-500" />
          <TimeField
            id="dz-add-schedule-time"
            label={t('specifyTime', 'Specify exact time to start')}
            value={form.scheduleTime}
            onChange={(scheduleTime) => update((f) => ({ ...f, scheduleTime }))}
          />
        </div>
      )}
    </div>
  );
}

/** One URL, probed if the user likes, with its name, folder, chunk count and optional start time. */
export function NewDownloadDialog({
  isOpen,
  onClose,
  onAddDownload,
  defaultSaveDir,
  initialUrl,
  service,
}: NewDownloadDialogProps) {
  const { t } = useLanguage();
  const [form, setForm] = useState<AddForm>(() => initialAddForm(initialUrl, defaultSaveDir));
  const update = (change: (f: AddForm) => AddForm) => setForm(change);

  if (useOpening(isOpen ? JSON.stringify([initialUrl, defaultSaveDir]) : null)) {
    setForm((f) => openedAddForm(f, initialUrl, defaultSaveDir));
  }

  useEffect(() => {
    if (!isOpen) return;
    // The answer replaces the chunk count even if the user has moved the slider meanwhile.
    service.getSettings().then(
      (settings) => {
        const chunks = settings?.default_chunks_count;
        if (typeof chunks === 'number') setForm((f) => ({ ...f, chunks }));
      },
      () => {},
    );
  }, [isOpen, initialUrl, defaultSaveDir, service]);

  const pasteFromClipboard = async () => {
    try {
      const text = await navigator.clipboard.readText();
      update((f) => withPastedText(f, text));
    } catch (error) {
      console.error('Clipboard access failed', error);
    }
  };

  const probe = () => {
    const url = form.url.trim();
    if (url === '') return;
    update((f) => ({ ...f, probing: true, error: null }));
    service
      .probeUrl(url)
      .then(
        (result) => update((f) => withProbeAnswer(f, result)),
        (error: unknown) => update((f) => ({ ...f, error: `Probe failed: ${errorText(error, '')}` })),
      )
      .finally(() => update((f) => ({ ...f, probing: false })));
  };

  const browse = async () => {
    const chosen = await pickFolder(service.selectFolder, form.folder, defaultSaveDir);
    if (chosen !== null) update((f) => ({ ...f, folder: chosen }));
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const outcome = buildAddRequest(form, Date.now());
    if ('error' in outcome) {
      update((f) => ({ ...f, error: outcome.error }));
      return;
    }
    onAddDownload(outcome.request);
    onClose();
  };

  return (
    <DialogFrame
      isOpen={isOpen}
      icon={<Download className="size-5" />}
      title={t('newDownload', 'New Download')}
      subtitle={t('newDlSubtitle', 'Configure multi-segmented high-speed download')}
      onClose={onClose}
      cardClass="max-w-xl"
    >
      <form className="flex min-h-0 flex-1 flex-col" onSubmit={submit}>
        <div className="min-h-0 flex-1 space-y-4 overflow-y-auto p-6">
          <UrlField form={form} update={update} onPaste={() => void pasteFromClipboard()} onProbe={probe} />

          {form.probe && <ProbePanel probe={form.probe} />}

          <NameField form={form} update={update} />

          <div>
            <label htmlFor="dz-add-folder" className={`mb-1.5 block ${LABEL_CLASS}`}>
              {t('saveFolder', 'Storage & Location')}
            </label>
            <FolderField
              id="dz-add-folder"
              value={form.folder}
              placeholder={defaultSaveDir || 'Download destination folder'}
              buttonText={t('browse', 'Browse')}
              onChange={(folder) => update((f) => ({ ...f, folder }))}
              onBrowse={() => void browse()}
            />
          </div>

          <ChunkSlider form={form} update={update} />

          <ScheduleChoice form={form} update={update} />

          <ErrorLine error={form.error} />
        </div>

        <FooterBand>
          <button type="button" className={PLAIN_BUTTON_CLASS} onClick={onClose}>
            {t('cancel', 'Cancel')}
          </button>
          <button type="submit" className={PRIMARY_BUTTON_CLASS}>
            <Download className="size-4" />
            {form.scheduleOn ? t('queueScheduleBtn', 'Queue & Schedule') : t('startDownloadBtn', 'Start Multi-Chunk Download')}
          </button>
        </FooterBand>
      </form>
    </DialogFrame>
  );
}
