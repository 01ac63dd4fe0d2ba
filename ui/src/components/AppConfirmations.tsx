import { Trash } from 'lucide-react';
import type { ReactNode } from 'react';
import { useLanguage } from '../i18n/useLanguage';
import { DialogFrame } from './DialogFrame';
import { FooterBand, NEUTRAL_BUTTON_CLASS } from './DialogParts';

// The application view's two confirmations. They sit in the shared dialog frame but close only
// through their own buttons: no X, no Escape, no backdrop click.

interface ConfirmProps {
  isOpen: boolean;
  title: string;
  subtitle: string;
  widthClass: string;
  onCancel: () => void;
  body: ReactNode;
  actions: ReactNode;
}

function Confirmation({ isOpen, title, subtitle, widthClass, onCancel, body, actions }: ConfirmProps) {
  return (
    <DialogFrame
      isOpen={isOpen}
      icon={<Trash className="size-5" />}
      tileClass="bg-rose-500/15 text-rose-500"
      title={title}
      subtitle={subtitle}
      onClose={onCancel}
      cardClass={widthClass}
      dismissable={false}
    >
      <div className="space-y-2 px-6 py-5 text-sm text-slate-600 dark:text-slate-300">{body}</div>
      {/* One row of buttons; a long button text wraps inside its button. */}
      <FooterBand className="justify-end">
        {actions}
      </FooterBand>
    </DialogFrame>
  );
}

// No narrower than the longest word: a long label wraps between its words.
const ACTION = 'rounded-3xl px-4 py-2 text-center text-sm leading-tight font-bold text-white';
const ROSE_BUTTON = `${ACTION} bg-rose-500 hover:bg-rose-600`;
const AMBER_BUTTON = `${ACTION} bg-amber-500 hover:bg-amber-600`;

export function ClearCompletedConfirm({
  isOpen,
  onCancel,
  onConfirm,
}: {
  isOpen: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const { t } = useLanguage();
  return (
    <Confirmation
      isOpen={isOpen}
      title={t('clearConfirmTitle', 'Clear Completed Downloads?')}
      subtitle={t('confirmRequired', 'Confirmation required')}
      widthClass="max-w-md"
      onCancel={onCancel}
      body={
        <p>
          {t('clearConfirmPrompt', 'Are you sure you want to clear all completed downloads from this list?')}
          <span className="mt-1 block font-semibold text-emerald-500">
            {t('clearConfirmNotice', 'Downloaded files on your computer will NOT be deleted.')}
          </span>
        </p>
      }
      actions={
        <>
          <button type="button" className={NEUTRAL_BUTTON_CLASS} onClick={onCancel}>
            {t('cancel', 'Cancel')}
          </button>
          <button type="button" className={ROSE_BUTTON} onClick={onConfirm}>
            {t('clearConfirmBtn', 'Yes, Clear List')}
          </button>
        </>
      }
    />
  );
}

export function CancelAllConfirm({
  isOpen,
  onCancel,
  onConfirm,
}: {
  isOpen: boolean;
  onCancel: () => void;
  onConfirm: (deleteFiles: boolean) => void;
}) {
  const { t } = useLanguage();
  return (
    <Confirmation
      isOpen={isOpen}
      title={t('cancelAllTitle', 'Cancel / Stop All Downloads?')}
      subtitle={t('cancelAllSubtitle', 'Halts all active downloads and clears pending queues')}
      widthClass="max-w-lg"
      onCancel={onCancel}
      body={
        <>
          <p>{t('cancelAllPrompt', 'Are you sure you want to stop and cancel all downloading, queued, and paused downloads?')}</p>
          <p className="text-xs text-slate-500 dark:text-slate-400">
            {t(
              'cancelAllDesc',
              "Completed downloads will remain safe in your list. Choose whether you'd also like to remove incomplete files from your disk.",
            )}
          </p>
        </>
      }
      actions={
        <>
          <button type="button" className={NEUTRAL_BUTTON_CLASS} onClick={onCancel}>
            {t('nevermind', 'Nevermind')}
          </button>
          <button type="button" className={AMBER_BUTTON} onClick={() => onConfirm(false)}>
            {t('cancelAllKeepBtn', 'Cancel All (Keep Files)')}
          </button>
          <button type="button" className={ROSE_BUTTON} onClick={() => onConfirm(true)}>
            {t('cancelAllDeleteBtn', 'Cancel All & Delete Files')}
          </button>
        </>
      }
    />
  );
}

/** Which of the two confirmations is open. */
export interface BulkAsking {
  clearCompleted: boolean;
  cancelAll: boolean;
}

export const NOT_ASKING: BulkAsking = { clearCompleted: false, cancelAll: false };

/** Both confirmations; each closes before its action runs. */
export function BulkConfirmations({
  asking,
  onClose,
  onClearCompleted,
  onCancelAll,
}: {
  asking: BulkAsking;
  onClose: (which: keyof BulkAsking) => void;
  onClearCompleted: () => void;
  onCancelAll: (deleteFiles: boolean) => void;
}) {
  return (
    <>
      <ClearCompletedConfirm
        isOpen={asking.clearCompleted}
        onCancel={() => onClose('clearCompleted')}
        onConfirm={() => {
          onClose('clearCompleted');
          onClearCompleted();
        }}
      />
      <CancelAllConfirm
        isOpen={asking.cancelAll}
        onCancel={() => onClose('cancelAll')}
        onConfirm={(deleteFiles) => {
          onClose('cancelAll');
          onCancelAll(deleteFiles);
        }}
      />
    </>
  );
}
