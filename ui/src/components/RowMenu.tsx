import { ArrowDown, ArrowUp, Clock, Copy, Info, ListX, Trash } from 'lucide-react';
import { useEffect, useRef, type ReactNode } from 'react';
import { useLanguage } from '../i18n/useLanguage';
import { menuEntries, type MenuEntry } from '../lib/rowView';
import type { DownloadStatus } from '../types';

export interface RowMenuActions {
  details: () => void;
  schedule: () => void;
  moveUp: () => void;
  moveDown: () => void;
  copyUrl: () => void;
  remove: () => void;
  deleteFile: () => void;
}

/** The row's more-options menu. Choosing an item closes it (the caller's `onChosen`). */
export function RowMenu({
  status,
  isFirst,
  isLast,
  actions,
  onChosen,
}: {
  status: DownloadStatus;
  isFirst: boolean;
  isLast: boolean;
  actions: RowMenuActions;
  onChosen: () => void;
}) {
  const { t } = useLanguage();
  const menu = useRef<HTMLDivElement>(null);

  // A menu opened on one of the last rows would start below the visible part of the list.
  useEffect(() => {
    menu.current?.scrollIntoView?.({ block: 'nearest' });
  }, []);

  const items: Record<Exclude<MenuEntry, 'divider'>, { icon: ReactNode; label: string; danger?: boolean; disabled?: boolean }> = {
    details: { icon: <Info className="size-4" />, label: t('details', 'Details & Checksum') },
    schedule: { icon: <Clock className="size-4" />, label: t('schedule', 'Schedule') },
    moveUp: { icon: <ArrowUp className="size-4" />, label: t('moveUp', 'Move Up in Queue'), disabled: isFirst },
    moveDown: { icon: <ArrowDown className="size-4" />, label: t('moveDown', 'Move Down in Queue'), disabled: isLast },
    copyUrl: { icon: <Copy className="size-4" />, label: t('copyUrl', 'Copy Download URL') },
    remove: { icon: <ListX className="size-4" />, label: t('removeFromList', 'Remove from List') },
    deleteFile: { icon: <Trash className="size-4" />, label: t('deleteFromDisk', 'Delete File from Disk'), danger: true },
  };

  return (
    <div
      ref={menu}
      role="menu"
      className="absolute top-full end-0 z-30 mt-2 w-52 overflow-hidden rounded-2xl border border-sky-100 bg-white py-1.5 shadow-xl dark:border-slate-700 dark:bg-slate-900"
    >
      {menuEntries(status).map((entry, i) => {
        if (entry === 'divider') {
          return <div key={`divider-${i}`} className="my-1 h-px bg-slate-100 dark:bg-slate-800" />;
        }
        const item = items[entry];
        return (
          <button
            key={entry}
            type="button"
            role="menuitem"
            disabled={item.disabled}
            onClick={() => {
              onChosen();
              actions[entry]();
            }}
            className={`flex w-full items-center gap-2.5 px-3.5 py-2 text-left text-xs font-semibold transition-colors disabled:cursor-default disabled:opacity-40 ${
              item.danger ? 'text-rose-500 hover:bg-rose-500/10' : 'text-slate-700 hover:bg-sky-50 dark:text-slate-200 dark:hover:bg-slate-800'
            }`}
          >
            {item.icon}
            <span className="truncate">{item.label}</span>
          </button>
        );
      })}
    </div>
  );
}
