import { CircleCheck, CircleExclamationPoint, File, FolderOpen, Info, X } from 'lucide-react';
import { useLanguage } from '../i18n/useLanguage';
import type { Notice, NoticeKind } from '../lib/notice';
import { IconButton } from './IconButton';

const LOOK: Record<NoticeKind, { border: string; tile: string; title: string }> = {
  completion: { border: 'border-emerald-400', tile: 'bg-emerald-500', title: 'text-slate-800 dark:text-white' },
  information: { border: 'border-sky-400', tile: 'bg-sky-500', title: 'text-sky-500' },
  error: { border: 'border-rose-400', tile: 'bg-rose-500', title: 'text-rose-500' },
};

export function NoticeCard({
  notice,
  onOpenFile,
  onOpenFolder,
  onClose,
}: {
  notice: Notice;
  onOpenFile: (id: string) => void;
  onOpenFolder: (id: string) => void;
  onClose: () => void;
}) {
  const { t } = useLanguage();
  const look = LOOK[notice.kind];
  const Icon = notice.kind === 'completion' ? CircleCheck : notice.kind === 'information' ? Info : CircleExclamationPoint;
  const title =
    notice.kind === 'completion'
      ? t('completed', 'Completed')
      : notice.kind === 'information'
        ? t('information', 'Notice')
        : t('error', 'Error');
  // A notice for several downloads stands for no single one, so it offers no file actions.
  const forOneDownload = notice.kind === 'completion' && !notice.id.startsWith('batch-');
  const smallButton = 'size-7 text-slate-500 hover:bg-slate-100 dark:text-slate-300 dark:hover:bg-slate-700';

  return (
    <div
      role="status"
      data-testid="notice"
      data-kind={notice.kind}
      className={`fixed top-20 right-6 z-40 flex w-80 animate-bounce items-center gap-3 rounded-2xl border-2 p-3 shadow-2xl ${look.border} bg-white dark:bg-qivo-card`}
    >
      <span className={`flex size-8 shrink-0 items-center justify-center rounded-lg text-white ${look.tile}`}>
        <Icon className="size-5" />
      </span>
      <div className="min-w-0 flex-1">
        <div className={`text-sm font-extrabold ${look.title}`}>{title}</div>
        {/* Up to three lines, so the reason of a failure stays readable in the narrow card; an
            error may take more, for what happened and the reason or the file's place below it. */}
        <div
          title={notice.text}
          data-testid="notice-text"
          className={`${notice.kind === 'error' ? 'line-clamp-8' : 'line-clamp-3'} font-mono text-xs break-words whitespace-pre-line text-slate-600 dark:text-slate-300`}
        >
          {notice.text}
        </div>
      </div>
      {forOneDownload && (
        <>
          <IconButton title={t('openFile', 'Open File')} className={smallButton} onClick={() => onOpenFile(notice.id)}>
            <File className="size-4" />
          </IconButton>
          <IconButton title={t('openFolder', 'Show in Folder')} className={smallButton} onClick={() => onOpenFolder(notice.id)}>
            <FolderOpen className="size-4" />
          </IconButton>
        </>
      )}
      <IconButton title="Close" tooltip={false} className={smallButton} onClick={onClose}>
        <X className="size-4" />
      </IconButton>
    </div>
  );
}
