import { Check, CircleExclamationPoint, Clock } from 'lucide-react';
import type { ReactNode } from 'react';
import { useLanguage } from '../i18n/useLanguage';
import type { DownloadStatus } from '../types';

const COLOURS: Record<DownloadStatus, string> = {
  Downloading: 'bg-sky-500',
  Queued: 'bg-indigo-500',
  Completed: 'bg-emerald-500',
  Paused: 'bg-amber-500',
  Scheduled: 'bg-purple-500',
  Failed: 'bg-rose-500',
};

export function StatusBadge({ status }: { status: DownloadStatus }) {
  const { t } = useLanguage();
  let content: ReactNode;
  switch (status) {
    case 'Downloading':
      content = t('downloading', 'Downloading');
      break;
    case 'Queued':
      content = t('queued', 'QUEUED');
      break;
    case 'Completed':
      content = (
        <>
          <Check className="size-3" strokeWidth={3} />
          {t('completed', 'Completed')}
        </>
      );
      break;
    case 'Paused':
      content = t('paused', 'Paused');
      break;
    case 'Scheduled':
      content = (
        <>
          <Clock className="size-3" strokeWidth={3} />
          SCHEDULED
        </>
      );
      break;
    case 'Failed':
      content = (
        <>
          <CircleExclamationPoint className="size-3" strokeWidth={3} />
          {t('failed', 'Failed')}
        </>
      );
      break;
  }
  return (
    <span
      data-testid="status-badge"
      className={`inline-flex shrink-0 items-center gap-1 rounded-full px-2 py-0.5 text-[10px] font-extrabold tracking-wide text-white uppercase ${COLOURS[status]}`}
    >
      {content}
    </span>
  );
}
