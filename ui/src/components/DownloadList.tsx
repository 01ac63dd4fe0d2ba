import { observeElementRect, useVirtualizer, type Virtualizer } from '@tanstack/react-virtual';
import { ArrowDownToLine } from 'lucide-react';
import { memo, useCallback, useMemo, useRef, useState, type Dispatch, type SetStateAction } from 'react';
import { useLanguage } from '../i18n/useLanguage';
import type { DownloadItem } from '../types';
import { ConfirmFrame } from './ConfirmFrame';
import { NEUTRAL_BUTTON_CLASS } from './DialogParts';
import { DownloadRow, type DownloadRowProps } from './DownloadRow';
import type { DownloadListCallbacks } from './listCallbacks';

interface PendingConfirmation {
  message: string;
  action: () => void;
}

// Rows are cards of about this height (more with an error line); each is measured once shown.
const ROW_ESTIMATE_PX = 176;
const ROW_GAP_PX = 14;
const LIST_PADDING_PX = 16;

// A list that has no layout (not shown yet, or a document without one) is given the window's
// height, so its first rows are still there.
function observeListRect(instance: Virtualizer<HTMLDivElement, Element>, cb: (rect: { width: number; height: number }) => void) {
  return observeElementRect(instance, (rect) =>
    cb(rect.height > 0 ? rect : { width: rect.width, height: window.innerHeight }),
  );
}

// A damaged state file can hold two downloads with one id, and the core keeps both: a row's key is
// its id with the number of earlier rows of the same id, so repeats neither share a key nor
// outlive their items.
function rowKeys(items: readonly DownloadItem[]): string[] {
  const seen = new Map<string, number>();
  return items.map((item) => {
    const n = seen.get(item.id) ?? 0;
    seen.set(item.id, n + 1);
    return `${n}:${item.id}`;
  });
}

// One row with callbacks that stay the same across polls, so a row whose item, selection and menu
// did not change is not rendered again.
const ListRow = memo(function ListRow({
  item,
  isFirst,
  isLast,
  selected,
  menuOpen,
  setMenuId,
  setConfirmation,
  callbacks,
}: Omit<DownloadRowProps, 'onToggleMenu' | 'onCloseMenu' | 'onConfirm'> & {
  setMenuId: Dispatch<SetStateAction<string | null>>;
  setConfirmation: Dispatch<SetStateAction<PendingConfirmation | null>>;
}) {
  const id = item.id;
  const onToggleMenu = useCallback(() => setMenuId((open) => (open === id ? null : id)), [id, setMenuId]);
  const onCloseMenu = useCallback(() => setMenuId(null), [setMenuId]);
  const onConfirm = useCallback(
    (message: string, action: () => void) => setConfirmation({ message, action }),
    [setConfirmation],
  );
  return (
    <DownloadRow
      item={item}
      isFirst={isFirst}
      isLast={isLast}
      selected={selected}
      menuOpen={menuOpen}
      onToggleMenu={onToggleMenu}
      onCloseMenu={onCloseMenu}
      onConfirm={onConfirm}
      callbacks={callbacks}
    />
  );
});

export function DownloadList({
  items,
  listed = true,
  selectedId,
  callbacks,
}: {
  items: readonly DownloadItem[];
  /** False until the list is first known: the panel stays empty, without the empty-list text. */
  listed?: boolean;
  selectedId: string | null;
  callbacks: DownloadListCallbacks;
}) {
  const { t } = useLanguage();
  const [menuId, setMenuId] = useState<string | null>(null);
  const [confirmation, setConfirmation] = useState<PendingConfirmation | null>(null);
  const scrollRef = useRef<HTMLDivElement>(null);
  const keys = useMemo(() => rowKeys(items), [items]);
  // Only the rows on screen (and a few beyond) are in the document. The page is not built with the
  // React compiler, so the virtualizer's unmemoisable functions cost nothing.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_ESTIMATE_PX,
    getItemKey: (index) => keys[index] ?? index,
    gap: ROW_GAP_PX,
    paddingStart: LIST_PADDING_PX,
    paddingEnd: LIST_PADDING_PX,
    overscan: 4,
    observeElementRect: observeListRect,
  });

  return (
    <>
      {!listed ? (
        <div className="h-full" aria-busy="true" data-testid="list-waiting" />
      ) : items.length === 0 ? (
        <div className="flex h-full flex-col items-center justify-center gap-3 p-8 text-center">
          <div className="flex size-16 items-center justify-center rounded-2xl bg-sky-500/10 text-sky-500">
            <ArrowDownToLine className="size-8" />
          </div>
          <div className="text-lg font-extrabold text-slate-800 dark:text-white">
            {t('noDownloadsTitle', 'No downloads in this view')}
          </div>
          <div className="text-sm text-slate-500">
            {t('noDownloadsSubtitle', 'Add a new download or drop links to get started')}
          </div>
        </div>
      ) : (
        <div ref={scrollRef} className="h-full overflow-y-auto" data-testid="download-list">
          <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
            {virtualizer.getVirtualItems().map((row) => {
              const item = items[row.index];
              if (!item) return null;
              return (
                <div
                  key={row.key}
                  ref={virtualizer.measureElement}
                  data-index={row.index}
                  className={`absolute inset-x-4 top-0 ${menuId === item.id ? 'z-20' : ''}`}
                  style={{ transform: `translateY(${row.start}px)` }}
                >
                  <ListRow
                    item={item}
                    isFirst={row.index === 0}
                    isLast={row.index === items.length - 1}
                    selected={item.id === selectedId}
                    menuOpen={menuId === item.id}
                    setMenuId={setMenuId}
                    setConfirmation={setConfirmation}
                    callbacks={callbacks}
                  />
                </div>
              );
            })}
          </div>
        </div>
      )}

      {confirmation && (
        <ConfirmFrame widthClass="max-w-sm" backdropClass="bg-black/60" label={t('confirm', 'Confirmation')}>
          <h2 className="text-lg font-extrabold">{t('confirm', 'Confirmation')}</h2>
          <p className="mt-2 text-sm break-words text-slate-600 dark:text-slate-300">{confirmation.message}</p>
          <div className="mt-6 flex justify-end gap-2">
            <button
              type="button"
              onClick={() => setConfirmation(null)}
              className={NEUTRAL_BUTTON_CLASS}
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
