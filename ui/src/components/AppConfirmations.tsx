import { Trash } from 'lucide-react';
import type { ReactNode } from 'react';
import { useLanguage } from '../i18n/useLanguage';
import { ConfirmFrame } from './ConfirmFrame';

function Header({ title, subtitle, isDark }: { title: string; subtitle: string; isDark: boolean }) {
  return (
    <div className="flex items-center gap-3">
      <span className="flex size-11 shrink-0 items-center justify-center rounded-xl bg-rose-500/15 text-rose-500">
        <Trash className="size-5" />
      </span>
      <div className="min-w-0">
        <h2 className="text-lg font-extrabold">{title}</h2>
        <p className={`text-xs ${isDark ? 'text-slate-400' : 'text-slate-500'}`}>{subtitle}</p>
      </div>
    </div>
  );
}

function ActionRow({ children }: { children: ReactNode }) {
  return <div className="mt-6 flex flex-wrap justify-end gap-2">{children}</div>;
}

function neutralButton(isDark: boolean): string {
  return `rounded-full px-4 py-2 text-sm font-bold ${
    isDark ? 'bg-qivo-surface text-slate-200 hover:bg-qivo-surface/70' : 'bg-slate-100 text-slate-700 hover:bg-slate-200'
  }`;
}

export function ClearCompletedConfirm({ isDark, onCancel, onConfirm }: { isDark: boolean; onCancel: () => void; onConfirm: () => void }) {
  const { t } = useLanguage();
  const title = t('clearConfirmTitle', 'Clear Completed Downloads?');
  return (
    <ConfirmFrame isDark={isDark} widthClass="max-w-md" backdropClass="bg-black/75" label={title}>
      <Header title={title} subtitle={t('confirmRequired', 'Confirmation required')} isDark={isDark} />
      <p className={`mt-4 text-sm ${isDark ? 'text-slate-300' : 'text-slate-600'}`}>
        {t('clearConfirmPrompt', 'Are you sure you want to clear all completed downloads from this list?')}
        <span className="mt-1 block font-semibold text-emerald-500">
          {t('clearConfirmNotice', 'Downloaded files on your computer will NOT be deleted.')}
        </span>
      </p>
      <ActionRow>
        <button type="button" className={neutralButton(isDark)} onClick={onCancel}>
          {t('cancel', 'Cancel')}
        </button>
        <button type="button" className="rounded-full bg-rose-500 px-4 py-2 text-sm font-bold text-white hover:bg-rose-600" onClick={onConfirm}>
          {t('clearConfirmBtn', 'Yes, Clear List')}
        </button>
      </ActionRow>
    </ConfirmFrame>
  );
}

export function CancelAllConfirm({
  isDark,
  onCancel,
  onConfirm,
}: {
  isDark: boolean;
  onCancel: () => void;
  onConfirm: (deleteFiles: boolean) => void;
}) {
  const { t } = useLanguage();
  const title = t('cancelAllTitle', 'Cancel / Stop All Downloads?');
  return (
    <ConfirmFrame isDark={isDark} widthClass="max-w-lg" backdropClass="bg-black/75" label={title}>
      <Header title={title} subtitle={t('cancelAllSubtitle', 'Halts all active downloads and clears pending queues')} isDark={isDark} />
      <p className={`mt-4 text-sm ${isDark ? 'text-slate-300' : 'text-slate-600'}`}>
        {t('cancelAllPrompt', 'Are you sure you want to stop and cancel all downloading, queued, and paused downloads?')}
      </p>
      <p className={`mt-2 text-xs ${isDark ? 'text-slate-400' : 'text-slate-500'}`}>
        {t(
          'cancelAllDesc',
          "Completed downloads will remain safe in your list. Choose whether you'd also like to remove incomplete files from your disk.",
        )}
      </p>
      <ActionRow>
        <button type="button" className={neutralButton(isDark)} onClick={onCancel}>
          {t('nevermind', 'Nevermind')}
        </button>
        <button type="button" className="rounded-full bg-amber-500 px-4 py-2 text-sm font-bold text-white hover:bg-amber-600" onClick={() => onConfirm(false)}>
          {t('cancelAllKeepBtn', 'Cancel All (Keep Files)')}
        </button>
        <button type="button" className="rounded-full bg-rose-500 px-4 py-2 text-sm font-bold text-white hover:bg-rose-600" onClick={() => onConfirm(true)}>
          {t('cancelAllDeleteBtn', 'Cancel All & Delete Files')}
        </button>
      </ActionRow>
    </ConfirmFrame>
  );
}
