import { ArrowDownToLine } from 'lucide-react';
import { useState } from 'react';
import { useLanguage } from '../i18n/useLanguage';
import type { DownloadItem, ReorderDirection } from '../types';
import { ConfirmFrame } from './ConfirmFrame';
import { DownloadRow } from './DownloadRow';

export interface DownloadListCallbacks {
  onSelect: (item: DownloadItem) => void;
  onPause: (id: string) => void;
  onResume: (id: string) => void;
  onCancel: (id: string, deleteFile: boolean) => void;
  onOpenFile: (id: string) => void;
  onOpenFolder: (id: string) => void;
  onInspect: (item: DownloadItem) => void;
  onOpenSchedule: (item: DownloadItem) => void;
  onOpenDetails: (item: DownloadItem) => void;
  onReorder: (id: string, direction: ReorderDirection) => void;
}

interface PendingConfirmation {
  message: string;
  action: () => void;
}

export function DownloadList({
  items,
  selectedId,
  isDark,
  callbacks,
}: {
  items: readonly DownloadItem[];
  selectedId: string | null;
  isDark: boolean;
  callbacks: DownloadListCallbacks;
}) {
  const { t } = useLanguage();
  const [menuId, setMenuId] = useState<string | null>(null);
  const [confirmation, setConfirmation] = useState<PendingConfirmation | null>(null);

  return (
    <>
      {items.length === 0 ? (
        <div className="flex h-full flex-col items-center justify-center gap-3 p-8 text-center">
          <div className="flex size-16 items-center justify-center rounded-2xl bg-sky-500/10 text-sky-500">
            <ArrowDownToLine className="size-8" />
          </div>
          <div className={`text-lg font-extrabold ${isDark ? 'text-white' : 'text-slate-800'}`}>
            {t('noDownloadsTitle', 'No downloads in this view')}
          </div>
          <div className="text-sm text-slate-500">
            {t('noDownloadsSubtitle', 'Add a new download or drop links to get started')}
          </div>
        </div>
      ) : (
        <div className="flex h-full flex-col gap-3.5 overflow-y-auto p-4" data-testid="download-list">
          {items.map((item, index) => (
            <DownloadRow
              key={item.id}
              item={item}
              isFirst={index === 0}
              isLast={index === items.length - 1}
              selected={item.id === selectedId}
              isDark={isDark}
              menuOpen={menuId === item.id}
              onToggleMenu={() => setMenuId((open) => (open === item.id ? null : item.id))}
              onCloseMenu={() => setMenuId(null)}
              onConfirm={(message, action) => setConfirmation({ message, action })}
              callbacks={callbacks}
            />
          ))}
        </div>
      )}

      {confirmation && (
        <ConfirmFrame
          isDark={isDark}
          widthClass="max-w-sm"
          backdropClass="bg-black/60"
          label={t('confirm', 'Confirmation')}
        >
          <h2 className="text-lg font-extrabold">{t('confirm', 'Confirmation')}</h2>
          <p className={`mt-2 text-sm break-words ${isDark ? 'text-slate-300' : 'text-slate-600'}`}>{confirmation.message}</p>
          <div className="mt-6 flex justify-end gap-2">
            <button
              type="button"
              onClick={() => setConfirmation(null)}
              className={`rounded-full px-4 py-2 text-sm font-bold ${
                isDark ? 'bg-qivo-surface text-slate-200 hover:bg-qivo-surface/70' : 'bg-slate-100 text-slate-700 hover:bg-slate-200'
              }`}
            >
              {t('cancel', 'Cancel')}
            </button>
            <button
              type="button"
              onClick={() => {
                confirmation.action();
                setConfirmation(null);
              }}
              className="rounded-full bg-rose-500 px-4 py-2 text-sm font-bold text-white hover:bg-rose-600"
            >
              {t('confirm', 'Confirm')}
            </button>
          </div>
        </ConfirmFrame>
      )}
    </>
  );
}
