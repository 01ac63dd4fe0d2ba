import {
  ArrowDownToLine,
  Clock,
  CircleExclamationPoint,
  EllipsisVertical,
  File,
  FolderOpen,
  Layers,
  Pause,
  Play,
  Square,
} from 'lucide-react';
import { useRef, type ReactNode, type Ref } from 'react';
import { useLanguage } from '../i18n/useLanguage';
import { formatBytes, formatEta, formatPercent, formatSpeed } from '../lib/format';
import { barStyle, chunkCells, chunkCount, progressPercent, rowButtons, type RowButton } from '../lib/rowView';
import type { DownloadItem } from '../types';
import { ChunkStrip } from './ChunkStrip';
import { IconButton } from './IconButton';
import type { DownloadListCallbacks } from './listCallbacks';
import { ProgressBar } from './ProgressBar';
import { RowMenu } from './RowMenu';
import { StatusBadge } from './StatusBadge';

const TONES = {
  sky: 'text-sky-500 hover:bg-sky-500/10 border-sky-200',
  purple: 'text-purple-500 hover:bg-purple-500/10 border-purple-200',
  rose: 'text-rose-500 hover:bg-rose-500/10 border-rose-200',
  emerald: 'text-emerald-500 hover:bg-emerald-500/10 border-emerald-200',
  amber: 'text-amber-500 hover:bg-amber-500/10 border-amber-200',
  slate: 'text-slate-500 hover:bg-slate-500/10 border-slate-200',
} as const;

function RoundButton({
  ref,
  tone,
  title,
  tooltip = true,
  onClick,
  children,
}: {
  ref?: Ref<HTMLButtonElement>;
  tone: keyof typeof TONES;
  title: string;
  tooltip?: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <IconButton
      ref={ref}
      title={title}
      tooltip={tooltip}
      onClick={onClick}
      className={`size-9 border bg-white dark:border-slate-700 dark:bg-slate-800/60 ${TONES[tone]}`}
    >
      {children}
    </IconButton>
  );
}

export interface DownloadRowProps {
  item: DownloadItem;
  isFirst: boolean;
  isLast: boolean;
  selected: boolean;
  menuOpen: boolean;
  onToggleMenu: () => void;
  onCloseMenu: () => void;
  onConfirm: (message: string, action: () => void) => void;
  callbacks: DownloadListCallbacks;
}

type RowActionsProps = Omit<DownloadRowProps, 'selected'>;

/** The more-options button and, while open, its menu. */
function MoreButton({ item, isFirst, isLast, menuOpen, onToggleMenu, onCloseMenu, onConfirm, callbacks }: RowActionsProps) {
  const { t } = useLanguage();
  const { id, filename } = item;
  const button = useRef<HTMLButtonElement>(null);
  return (
    <div className="relative">
      {/* No tooltip while the menu is open: it would cover the menu's first item. */}
      <RoundButton ref={button} tone="slate" title="More Options" tooltip={!menuOpen} onClick={onToggleMenu}>
        <EllipsisVertical className="size-4" />
      </RoundButton>
      {menuOpen && (
        <RowMenu
          status={item.status}
          isFirst={isFirst}
          isLast={isLast}
          onChosen={() => {
            // The chosen item goes with the menu: the focus waits on this button, where a dialog
            // opened from the menu gives it back.
            button.current?.focus();
            onCloseMenu();
          }}
          actions={{
            details: () => callbacks.onOpenDetails(item),
            schedule: () => callbacks.onOpenSchedule(item),
            moveUp: () => callbacks.onReorder(id, 'up'),
            moveDown: () => callbacks.onReorder(id, 'down'),
            copyUrl: () => {
              if (navigator.clipboard) navigator.clipboard.writeText(item.url).catch(() => {});
            },
            remove: () => callbacks.onCancel(id, false),
            deleteFile: () =>
              onConfirm(
                `${t('deleteFileConfirm', 'Delete downloaded file')} "${filename}" ${t('fromDisk', 'from disk')}?`,
                () => callbacks.onCancel(id, true),
              ),
          }}
        />
      )}
    </div>
  );
}

/** The row's round buttons, those its status offers, in their order. A click on them selects nothing. */
function RowActions(props: RowActionsProps) {
  const { item, onConfirm, callbacks } = props;
  const { t } = useLanguage();
  const { id, filename } = item;

  const buttons: Record<RowButton, () => ReactNode> = {
    inspect: () => (
      <RoundButton key="inspect" tone="sky" title={t('view3d', '3D View')} onClick={() => callbacks.onInspect(item)}>
        <Layers className="size-4" />
      </RoundButton>
    ),
    pause: () => (
      <RoundButton key="pause" tone="purple" title={t('pause', 'Pause')} onClick={() => callbacks.onPause(id)}>
        <Pause className="size-4" />
      </RoundButton>
    ),
    resume: () => (
      <RoundButton
        key="resume"
        tone="sky"
        title={item.status === 'Failed' ? t('retry', 'Retry Download') : t('resume', 'Resume')}
        onClick={() => callbacks.onResume(id)}
      >
        <Play className="size-4" />
      </RoundButton>
    ),
    stop: () => (
      <RoundButton
        key="stop"
        tone="rose"
        title={t('cancel', 'Cancel')}
        onClick={() =>
          onConfirm(`${t('stopDownloadConfirm', 'Stop and cancel downloading')} "${filename}"?`, () =>
            callbacks.onCancel(id, false),
          )
        }
      >
        <Square className="size-3.5" fill="currentColor" />
      </RoundButton>
    ),
    openFile: () => (
      <RoundButton key="openFile" tone="emerald" title={t('openFile', 'Open File')} onClick={() => callbacks.onOpenFile(id)}>
        <File className="size-4" />
      </RoundButton>
    ),
    openFolder: () => (
      <RoundButton key="openFolder" tone="amber" title={t('openFolder', 'Show in Folder')} onClick={() => callbacks.onOpenFolder(id)}>
        <FolderOpen className="size-4" />
      </RoundButton>
    ),
    more: () => <MoreButton key="more" {...props} />,
  };

  return (
    <div className="flex shrink-0 items-center gap-1.5" onClick={(event) => event.stopPropagation()}>
      {rowButtons(item.status).map((button) => buttons[button]())}
    </div>
  );
}

/** The name, the status and chunk badges, the URL and, for a failed download, its error. */
function RowTitle({ item }: { item: DownloadItem }) {
  const { t } = useLanguage();
  const { filename } = item;
  // The name, the badges and the URL each have a line of their own, so name and URL keep their
  // room in a narrow list and every row of a kind has one height.
  return (
    <div className="min-w-0 flex-1">
      {/* A file name reads in its own direction, so a right-to-left page cuts it at its end. */}
      <span
        data-testid="row-name"
        dir="auto"
        className="block truncate leading-6 font-extrabold text-slate-800 dark:text-white"
        title={filename}
      >
        {filename}
      </span>
      <div className="mt-0.5 flex min-w-0 items-center gap-2 whitespace-nowrap">
        <StatusBadge status={item.status} />
        <span data-testid="chunk-badge" className="shrink-0 rounded-full bg-purple-500/10 px-2 py-0.5 font-mono text-[10px] font-bold text-purple-500">
          {chunkCount(item)} {t('chunks', 'Chunks')}
        </span>
      </div>
      <div className="mt-0.5 truncate font-mono text-xs text-slate-500" data-testid="row-url">
        {item.url}
      </div>
      {item.status === 'Failed' && item.error_message ? (
        <div
          title={item.error_message}
          className="mt-2 flex min-w-0 items-center gap-1.5 rounded-lg border border-rose-500/30 bg-rose-500/10 px-2 py-1 text-xs text-rose-500"
        >
          <CircleExclamationPoint className="size-3.5 shrink-0" />
          {/* The message reads, and is cut, from its own start in a right-to-left page too. */}
          <span dir="auto" className="min-w-0 truncate">
            {item.error_message}
          </span>
        </div>
      ) : null}
    </div>
  );
}

/** Percent, sizes, speed and time left, then the progress bar and the chunk strip. */
function RowProgress({ item }: { item: DownloadItem }) {
  const { t } = useLanguage();
  return (
    <>
      {/* One line at every width: the sizes give way before the line could wrap. */}
      <div className="mt-3 flex items-center gap-4 font-mono text-xs whitespace-nowrap text-slate-500">
        <span className="shrink-0 text-sm font-bold text-sky-500" data-testid="row-percent">
          {formatPercent(item.downloaded_bytes, item.total_bytes)}%
        </span>
        <span className="min-w-0 truncate">
          {formatBytes(item.downloaded_bytes)} / {formatBytes(item.total_bytes)}
        </span>
        <span className="min-w-0 truncate text-emerald-500">↑ {formatSpeed(item.speed_bps, '0 KB/s')}</span>
        <span className="ml-auto flex shrink-0 items-center gap-1">
          <Clock className="size-3.5" />
          {t('eta', 'ETA')}: {item.status === 'Downloading' ? formatEta(item.eta_seconds) : '--:--'}
        </span>
      </div>

      <div className="mt-2">
        <ProgressBar percent={progressPercent(item)} style={barStyle(item.status)} />
      </div>

      <div className="mt-2.5 flex items-center gap-2">
        <span className="shrink-0 text-[11px] font-semibold text-slate-500">
          {t('chunks', 'Chunks')} ({chunkCount(item)}):
        </span>
        <ChunkStrip cells={chunkCells(item)} />
      </div>
    </>
  );
}

export function DownloadRow(props: DownloadRowProps) {
  const { item, selected, menuOpen, callbacks } = props;
  const cardTone = selected
    ? 'bg-white border-sky-400 shadow-xl outline-2 outline-sky-400/40 dark:bg-slate-900 dark:border-cyan-500 dark:outline-cyan-500/40'
    : 'bg-white hover:bg-slate-50/70 border-sky-100 shadow-md dark:bg-slate-900/85 dark:hover:bg-slate-900 dark:border-slate-800';

  return (
    <div
      data-testid="download-row"
      data-id={item.id}
      onClick={() => callbacks.onSelect(item)}
      className={`relative cursor-pointer rounded-2xl border p-[18px] transition-colors ${cardTone} ${menuOpen ? 'z-20' : ''}`}
    >
      <div className="flex items-start gap-3">
        <div className="flex size-11 shrink-0 items-center justify-center rounded-xl border-2 border-white bg-gradient-to-br from-sky-400 to-blue-600 shadow-md">
          <ArrowDownToLine className="size-5 text-white" />
        </div>
        <RowTitle item={item} />
        <RowActions {...props} />
      </div>
      <RowProgress item={item} />
    </div>
  );
}
