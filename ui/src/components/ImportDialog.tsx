import { CloudDownload, FileText, Upload } from 'lucide-react';
import { useEffect, useRef, useState, type DragEvent, type KeyboardEvent } from 'react';
import { useOpening } from '../hooks/useOpening';
import { useLanguage } from '../i18n/useLanguage';
import { buildBatch, countRows, type RowCounts } from '../lib/importBatch';
import { errorText } from '../lib/notice';
import { pickFolder } from '../lib/pickFolder';
import type { DownloadServiceApi } from '../services/downloadService';
import type { AddDownloadRequest, BatchUrlItem } from '../types';
import { DialogFrame } from './DialogFrame';
import {
  ErrorLine,
  FolderField,
  FooterBand,
  INPUT_CLASS,
  LABEL_CLASS,
  PANEL_CLASS,
  PLAIN_BUTTON_CLASS,
  PRIMARY_BUTTON_CLASS,
  StoredValueSelect,
} from './DialogParts';

export interface ImportDialogProps {
  isOpen: boolean;
  onClose: () => void;
  onAddBatch: (items: AddDownloadRequest[]) => void;
  defaultSaveDir: string;
  service: Pick<DownloadServiceApi, 'getSettings' | 'importUrlList' | 'selectFolder'>;
}

const CHUNK_OPTIONS = [
  { value: 8, label: '8 Chunks (Recommended for general files)' },
  { value: 12, label: '12 Chunks (High speed multi-threaded)' },
  { value: 16, label: '16 Chunks (Maximum throughput 3x–5x)' },
] as const;

const LIST_PLACEHOLDER = [
  'https://mirror.example.com/file1.zip',
  'https://mirror.example.com/file2.iso | ubuntu-24.04.iso',
  'https://mirror.example.com/file3.mp4',
].join('\n');

/** The whole file as UTF-8 text. */
function readText(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === 'string' ? reader.result : '');
    reader.onerror = () => reject(reader.error);
    reader.readAsText(file, 'UTF-8');
  });
}

const MUTED = 'text-slate-500 dark:text-slate-400';
const BORDER = 'border-slate-200 dark:border-qivo-border';

/** The place to click or drop a list file on, with the hidden file input behind it. */
function ListDropZone({ onFile }: { onFile: (file: File | undefined) => void }) {
  const { t } = useLanguage();
  const fileInput = useRef<HTMLInputElement>(null);

  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    event.stopPropagation();
    onFile(event.dataTransfer.files[0]);
  };

  const onDropZoneKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      fileInput.current?.click();
    }
  };

  return (
    <div
      role="button"
      tabIndex={0}
      data-testid="drop-zone"
      onClick={() => fileInput.current?.click()}
      onKeyDown={onDropZoneKey}
      onDragOver={(e) => {
        e.preventDefault();
        e.stopPropagation();
        e.dataTransfer.dropEffect = 'copy';
      }}
      onDrop={onDrop}
      className="group flex cursor-pointer flex-col items-center justify-center gap-1.5 rounded-2xl border-2 border-dashed px-4 py-5 text-center transition-colors hover:border-cyan-400 focus-visible:border-cyan-400 focus-visible:outline-none border-slate-300 bg-slate-50/70 hover:bg-cyan-50/60 dark:border-qivo-border dark:bg-qivo-dark/60 dark:hover:bg-cyan-500/5"
    >
      <span
        className="mb-1 flex size-10 items-center justify-center rounded-full transition-transform group-hover:-translate-y-0.5 bg-cyan-100 text-cyan-600 dark:bg-cyan-500/15 dark:text-cyan-400"
      >
        <Upload className="size-5" />
      </span>
      <span className="text-sm font-bold">{t('dropFilesHere', 'Click to browse or drop .txt / .csv file here')}</span>
      <span className={`text-xs ${MUTED}`}>{t('supportsUrls', 'Supports one URL per line or comma-separated lists')}</span>
      <input
        ref={fileInput}
        type="file"
        accept=".txt,.csv,.list"
        className="hidden"
        data-testid="list-file"
        onClick={(e) => e.stopPropagation()}
        onChange={(e) => {
          onFile(e.target.files?.[0]);
          // Picking the same file again must read it again.
          e.target.value = '';
        }}
      />
    </div>
  );
}

/** The pasted list, with the counts of valid and invalid rows once the native side parsed it. */
function ListText({ text, counts, onEdit }: { text: string; counts: RowCounts | null; onEdit: (text: string) => void }) {
  const { t } = useLanguage();
  return (
    <div>
      <div className="mb-1.5 flex items-center justify-between gap-3">
        <label htmlFor="dz-import-text" className={LABEL_CLASS}>
          {t('orPasteUrls', 'Or paste download URLs directly below:')}
        </label>
        {counts && (
          <span data-testid="row-counts" className="shrink-0 font-mono text-xs">
            <span className="font-bold text-emerald-500">{counts.valid} valid</span>
            {counts.invalid > 0 && <span className="text-rose-500">, {counts.invalid} invalid</span>}
          </span>
        )}
      </div>
      <textarea
        id="dz-import-text"
        rows={4}
        spellCheck={false}
        className={`${INPUT_CLASS} resize-y text-xs leading-relaxed`}
        placeholder={LIST_PLACEHOLDER}
        value={text}
        onChange={(e) => onEdit(e.target.value)}
      />
    </div>
  );
}

/** The parsed rows: each URL with the file name found for it. */
function PreviewTable({ rows }: { rows: readonly BatchUrlItem[] }) {
  return (
    <div data-testid="preview" className={`max-h-48 overflow-y-auto rounded-xl border ${BORDER}`}>
      <div
        className={`sticky top-0 grid grid-cols-12 gap-2 border-b px-3 py-2 text-[11px] font-bold ${BORDER} bg-slate-100 text-slate-500 dark:bg-qivo-surface dark:text-slate-400`}
      >
        <span className="col-span-1">#</span>
        <span className="col-span-7">Target URL</span>
        <span className="col-span-4">Detected Filename</span>
      </div>
      {rows.map((row, i) => (
        <div
          key={i}
          data-testid="preview-row"
          className={`grid grid-cols-12 gap-2 px-3 py-1.5 text-xs ${i % 2 === 1 ? 'bg-slate-50 dark:bg-qivo-dark/60' : ''}`}
        >
          <span className={`col-span-1 font-mono ${MUTED}`}>{i + 1}</span>
          <span className="col-span-7 truncate font-mono" title={row.url}>
            {row.url}
          </span>
          <span className="col-span-4 truncate font-mono font-bold text-cyan-600 dark:text-cyan-400" title={row.filename}>
            {row.filename}
          </span>
        </div>
      ))}
    </div>
  );
}

/** The chunk count and the folder every file of the list gets. */
function ChunksAndFolder(props: {
  chunks: number;
  onChunks: (chunks: number) => void;
  folder: string;
  folderPlaceholder: string;
  onFolder: (folder: string) => void;
  onBrowse: () => void;
}) {
  return (
    <div className={`grid grid-cols-1 gap-4 p-4 sm:grid-cols-2 ${PANEL_CLASS}`}>
      <div>
        <label htmlFor="dz-import-chunks" className={`mb-1.5 block ${LABEL_CLASS}`}>
          Chunks per File (8–16x)
        </label>
        <StoredValueSelect
          id="dz-import-chunks"
          value={props.chunks}
          options={CHUNK_OPTIONS}
          onChange={props.onChunks}
          className={`${INPUT_CLASS} cursor-pointer pe-9 font-sans text-xs`}
        />
      </div>
      <div>
        <label htmlFor="dz-import-folder" className={`mb-1.5 block ${LABEL_CLASS}`}>
          Target Folder
        </label>
        <FolderField
          id="dz-import-folder"
          value={props.folder}
          placeholder={props.folderPlaceholder}
          buttonText="Browse..."
          onChange={props.onFolder}
          onBrowse={props.onBrowse}
          compact
        />
      </div>
    </div>
  );
}

/** Start the list at once, or queue it paused. */
function StartChoice({ startNow, onChange }: { startNow: boolean; onChange: (startNow: boolean) => void }) {
  return (
    <div className="flex flex-wrap gap-x-6 gap-y-2 text-sm font-semibold">
      <label className="flex cursor-pointer items-center gap-2">
        <input type="radio" name="batchMode" className="size-4 accent-cyan-500" checked={startNow} onChange={() => onChange(true)} />
        Start Downloading Immediately
      </label>
      <label className="flex cursor-pointer items-center gap-2">
        <input type="radio" name="batchMode" className="size-4 accent-cyan-500" checked={!startNow} onChange={() => onChange(false)} />
        Add to Queue as Paused/Queued
      </label>
    </div>
  );
}

/** A URL list from a file or pasted text, parsed by the native side as the user edits it. */
export function ImportDialog({ isOpen, onClose, onAddBatch, defaultSaveDir, service }: ImportDialogProps) {
  const { t } = useLanguage();
  const [text, setText] = useState('');
  const [rows, setRows] = useState<BatchUrlItem[]>([]);
  const [chunks, setChunks] = useState(12);
  const [folder, setFolder] = useState(defaultSaveDir);
  const [startNow, setStartNow] = useState(true);
  const [error, setError] = useState<string | null>(null);
  // Every parse takes the next number; only the answer of the latest one is applied.
  const parseSeq = useRef(0);

  if (useOpening(isOpen ? 'open' : null)) {
    setText('');
    setRows([]);
    setFolder(defaultSaveDir);
    setStartNow(true);
    setError(null);
  }

  useEffect(() => {
    if (!isOpen) return;
    // A parse still running from the last opening must not fill the emptied list.
    parseSeq.current += 1;
    service.getSettings().then(
      (settings) => {
        const count = settings?.default_chunks_count;
        if (typeof count === 'number') setChunks(count);
      },
      () => {},
    );
  }, [isOpen, service]);

  const parse = (listText: string) => {
    parseSeq.current += 1;
    const mine = parseSeq.current;
    setError(null);
    service.importUrlList(listText).then(
      (answer) => {
        if (mine === parseSeq.current) setRows(answer);
      },
      (failure: unknown) => {
        if (mine === parseSeq.current) setError(`Failed to parse URL list: ${errorText(failure, '')}`);
      },
    );
  };

  const edit = (listText: string) => {
    setText(listText);
    parse(listText);
  };

  const readFile = (file: File | undefined) => {
    if (!file) return;
    readText(file).then(edit, (failure: unknown) => console.error('Failed to read the list file', failure));
  };

  const browse = async () => {
    const chosen = await pickFolder(service.selectFolder, folder, defaultSaveDir);
    if (chosen !== null) setFolder(chosen);
  };

  const counts = countRows(rows);
  const enqueue = () => {
    onAddBatch(buildBatch(rows, { folder, defaultFolder: defaultSaveDir, chunks, startNow }));
    onClose();
  };

  return (
    <DialogFrame
      isOpen={isOpen}
      icon={<FileText className="size-5" />}
      title={t('importList', 'Import List')}
      subtitle={t('importSubtitle', 'Batch queue multiple downloads from a .txt list')}
      onClose={onClose}
      cardClass="max-w-2xl max-h-[90vh]"
    >
      <div className="min-h-0 flex-1 space-y-4 overflow-y-auto p-6">
        <ListDropZone onFile={readFile} />

        <ListText text={text} counts={rows.length > 0 ? counts : null} onEdit={edit} />

        {rows.length > 0 && <PreviewTable rows={rows} />}

        <ChunksAndFolder
          chunks={chunks}
          onChunks={setChunks}
          folder={folder}
          folderPlaceholder={defaultSaveDir || 'Download destination'}
          onFolder={setFolder}
          onBrowse={() => void browse()}
        />

        <StartChoice startNow={startNow} onChange={setStartNow} />

        <ErrorLine error={error} />
      </div>

      {/* The count wraps between its words beside the buttons; they move to a line of their own
          only when one of its words leaves them no room. */}
      <FooterBand className="flex-wrap justify-between">
        <span data-testid="ready-count" className={`flex-1 font-mono text-xs ${MUTED}`}>
          {counts.valid > 0 ? `${counts.valid} ${t('filesReady', 'files ready to enqueue')}` : t('noUrlsSelected', 'No URLs selected')}
        </span>
        <div className="ms-auto flex shrink-0 gap-2">
          <button type="button" className={PLAIN_BUTTON_CLASS} onClick={onClose}>
            {t('cancel', 'Cancel')}
          </button>
          <button type="button" className={`${PRIMARY_BUTTON_CLASS} disabled:opacity-40`} disabled={counts.valid === 0} onClick={enqueue}>
            <CloudDownload className="size-4" />
            {t('importEnqueueBtn', 'Import & Enqueue')} ({counts.valid})
          </button>
        </div>
      </FooterBand>
    </DialogFrame>
  );
}
