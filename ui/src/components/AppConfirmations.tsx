import { Trash } from 'lucide-react';
import type { ReactNode } from 'react';
import { useLanguage } from '../i18n/useLanguage';
import { DialogFrame } from './DialogFrame';
import { FooterBand } from './DialogParts';

// The application view's two confirmations. They sit in the shared dialog frame but close only
// through their own buttons: no X, no Escape, no backdrop click.

interface ConfirmProps {
  isOpen: boolean;
  isDark: boolean;
  title: string;
  subtitle: string;
  widthClass: string;
  onCancel: () => void;
  body: ReactNode;
  actions: ReactNode;
}

function Confirmation({ isOpen, isDark, title, subtitle, widthClass, onCancel, body, actions }: ConfirmProps) {
  return (
    <DialogFrame
      isOpen={isOpen}
      isDark={isDark}
      icon={<Trash className="size-5" />}
      tileClass="bg-rose-500/15 text-rose-500"
      title={title}
      subtitle={subtitle}
      onClose={onCancel}
      cardClass={widthClass}
      dismissable={false}
    >
      <div className={`space-y-2 px-6 py-5 text-sm ${isDark ? 'text-slate-300' : 'text-slate-600'}`}>{body}</div>
      <FooterBand isDark={isDark} className="flex-wrap justify-end">
        {actions}
      </FooterBand>
    </DialogFrame>
  );
}

function neutralButton(isDark: boolean): string {
  return `rounded-full px-4 py-2 text-sm font-bold ${
    isDark ? 'bg-qivo-surface text-slate-200 hover:bg-qivo-surface/70' : 'bg-slate-100 text-slate-700 hover:bg-slate-200'
  }`;
}

const ROSE_BUTTON = 'rounded-full bg-rose-500 px-4 py-2 text-sm font-bold text-white hover:bg-rose-600';
const AMBER_BUTTON = 'rounded-full bg-amber-500 px-4 py-2 text-sm font-bold text-white hover:bg-amber-600';

export function ClearCompletedConfirm({
  isOpen,
  isDark,
  onCancel,
  onConfirm,
}: {
  isOpen: boolean;
  isDark: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const { t } = useLanguage();
  return (
    <Confirmation
      isOpen={isOpen}
      isDark={isDark}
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
          <button type="button" className={neutralButton(isDark)} onClick={onCancel}>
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
  isDark,
  onCancel,
  onConfirm,
}: {
  isOpen: boolean;
  isDark: boolean;
  onCancel: () => void;
  onConfirm: (deleteFiles: boolean) => void;
}) {
  const { t } = useLanguage();
  return (
    <Confirmation
      isOpen={isOpen}
      isDark={isDark}
      title={t('cancelAllTitle', 'Cancel / Stop All Downloads?')}
      subtitle={t('cancelAllSubtitle', 'Halts all active downloads and clears pending queues')}
      widthClass="max-w-lg"
      onCancel={onCancel}
      body={
        <>
          <p>{t('cancelAllPrompt', 'Are you sure you want to stop and cancel all downloading, queued, and paused downloads?')}</p>
          <p className={`text-xs ${isDark ? 'text-slate-400' : 'text-slate-500'}`}>
            {t(
              'cancelAllDesc',
              "Completed downloads will remain safe in your list. Choose whether you'd also like to remove incomplete files from your disk.",
            )}
          </p>
        </>
      }
      actions={
        <>
          <button type="button" className={neutralButton(isDark)} onClick={onCancel}>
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
