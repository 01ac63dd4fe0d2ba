import { Check, Clock } from 'lucide-react';
import { Fragment, useState, type FormEvent } from 'react';
import { useOpening } from '../hooks/useOpening';
import { useLanguage } from '../i18n/useLanguage';
import { missingTimeText } from '../lib/localTime';
import { openingTimeText, presetTimeText, scheduleSubmission, type SchedulePreset } from '../lib/schedule';
import type { DownloadItem } from '../types';
import { DialogFrame } from './DialogFrame';
import { FooterBand, LABEL_CLASS, PLAIN_BUTTON_CLASS } from './DialogParts';
import { TimeField } from './TimeField';

export interface ScheduleDialogProps {
  isOpen: boolean;
  /** The record as it was when the menu entry was chosen; the dialog draws nothing without one. */
  download: DownloadItem | null;
  onClose: () => void;
  onSaveSchedule: (id: string, epochMillis: number) => void;
}

const PRESETS: readonly { id: SchedulePreset; fallback: string; accent: boolean }[] = [
  { id: 'plus15Mins', fallback: '+15 Mins', accent: false },
  { id: 'plus1Hour', fallback: '+1 Hour', accent: false },
  { id: 'tonight2AM', fallback: 'Tonight 2 AM', accent: true },
];

/** Picks the moment a waiting download starts; the owner sends it and re-reads the list. */
export function ScheduleDialog({ isOpen, download, onClose, onSaveSchedule }: ScheduleDialogProps) {
  const { t } = useLanguage();
  const [timeText, setTimeText] = useState('');
  const [error, setError] = useState<string | null>(null);
  const open = isOpen && download !== null;

  if (useOpening(open ? download : null) && download) {
    // Read against the clock once per opening, not on every render.
    setTimeText(() => openingTimeText(download.scheduled_at, Date.now()));
    setError(null);
  }

  const submit = (event: FormEvent) => {
    event.preventDefault();
    // An incomplete time says under the field what it lacks; Enter does not send it.
    if (!download || missingTimeText(timeText) !== null) return;
    const outcome = scheduleSubmission(timeText, Date.now());
    if (outcome === null) return;
    if ('error' in outcome) {
      setError(outcome.error);
      return;
    }
    onSaveSchedule(download.id, outcome.epochMillis);
    onClose();
  };

  const presetLook = (accent: boolean) =>
    accent
      ? 'border-purple-200 bg-purple-50 font-bold text-purple-700 hover:bg-purple-100 dark:border-purple-500/40 dark:bg-purple-500/15 dark:text-purple-300 dark:hover:bg-purple-500/25'
      : 'border-slate-200 bg-slate-50 text-slate-600 hover:bg-slate-100 dark:border-qivo-border dark:bg-qivo-dark dark:text-slate-300 dark:hover:bg-qivo-surface';

  return (
    <DialogFrame
      isOpen={open}
      icon={<Clock className="size-5" />}
      tileClass="bg-purple-500/15 text-purple-500"
      title={t('schedule', 'Schedule')}
      subtitle={
        <span className="block max-w-[240px] truncate" title={download?.filename} dir="auto">
          {download?.filename}
        </span>
      }
      onClose={onClose}
      cardClass="max-w-md"
    >
      <form className="flex min-h-0 flex-1 flex-col" onSubmit={submit}>
        <div className="min-h-0 flex-1 space-y-5 overflow-y-auto p-6">
          <div>
            <label htmlFor="dz-schedule-time" className={`mb-1.5 block ${LABEL_CLASS}`}>
              {t('selectDateTime', 'Select Date & Time to Begin')}
            </label>
            <TimeField
              id="dz-schedule-time"
              required
              className="focus:border-purple-500 focus:ring-purple-500/20"
              value={timeText}
              onChange={(text) => {
                setTimeText(text);
                setError(null);
              }}
            />
            {error && (
              <p role="alert" className="mt-1.5 text-xs font-bold text-rose-600 dark:text-rose-400">
                {error}
              </p>
            )}
          </div>

          <div>
            <div className={`mb-1.5 ${LABEL_CLASS}`}>{t('quickPresets', 'Quick Presets')}</div>
            <div className="grid grid-cols-3 gap-2">
              {PRESETS.map((preset) => (
                <button
                  key={preset.id}
                  type="button"
                  onClick={() => setTimeText(presetTimeText(preset.id, Date.now()))}
                  className={`rounded-xl border px-2 py-2 text-xs transition-colors ${presetLook(preset.accent)}`}
                >
                  {/* Lines break at blanks only: a time with its suffix ("2:00-ზე") stays whole. */}
                  <span className="font-mono">
                    {t(preset.id, preset.fallback)
                      .split(' ')
                      .map((word, index) => (
                        <Fragment key={index}>
                          {index > 0 && ' '}
                          <span className="whitespace-nowrap">{word}</span>
                        </Fragment>
                      ))}
                  </span>
                </button>
              ))}
            </div>
          </div>
        </div>

        <FooterBand>
          <button type="button" className={PLAIN_BUTTON_CLASS} onClick={onClose}>
            {t('cancel', 'Cancel')}
          </button>
          <button
            type="submit"
            disabled={timeText.trim() === '' || missingTimeText(timeText) !== null}
            className="inline-flex items-center gap-2 rounded-xl bg-purple-600 px-5 py-2.5 text-sm font-bold text-white shadow-lg shadow-purple-500/25 transition-colors enabled:hover:bg-purple-500 disabled:cursor-not-allowed disabled:opacity-40"
          >
            <Check className="size-4" />
            {t('confirmSchedule', 'Confirm Schedule')}
          </button>
        </FooterBand>
      </form>
    </DialogFrame>
  );
}
