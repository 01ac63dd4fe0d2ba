import { Bell, Check, CircleCheck, Cpu, Globe, HardDrive, SlidersHorizontal, Sparkles, Zap } from 'lucide-react';
import { useEffect, useRef, useState, type ComponentType } from 'react';
import { useOpening } from '../hooks/useOpening';
import { useLanguage } from '../i18n/useLanguage';
import { errorText } from '../lib/notice';
import { pickFolder } from '../lib/pickFolder';
import { hardwareText, INITIAL_WORKING_COPY, SETTINGS_TABS, type SettingsTabId, type WorkingCopy } from '../lib/settingsForm';
import { announceStyle, DEFAULT_STYLE, storedStyle } from '../lib/visualStyle';
import type { DownloadServiceApi } from '../services/downloadService';
import type { QueueSettings, SystemInfo } from '../types';
import { DialogFrame } from './DialogFrame';
import { FooterBand, PLAIN_BUTTON_CLASS } from './DialogParts';
import { DownloadsPanel, LanguagePanel, NetworkPanel, NotificationsPanel, VisualsPanel } from './SettingsPanels';

export interface SettingsDialogProps {
  isOpen: boolean;
  onClose: () => void;
  /** Called with the saved working copy. */
  onSettingsUpdated: (settings: QueueSettings) => void;
  /** The theme text ("light" or "dark"); the visuals tab shows it. */
  theme: string;
  service: Pick<DownloadServiceApi, 'getSettings' | 'getSystemInfo' | 'selectFolder' | 'updateSettings'>;
}

const TAB_ICONS: Record<SettingsTabId, ComponentType<{ className?: string }>> = {
  downloads: HardDrive,
  visuals: Sparkles,
  notifications: Bell,
  network: Zap,
  language: Globe,
};

const SAVED_MS = 500;

const MUTED = 'text-slate-500 dark:text-slate-400';

/**
 * The tab list down the side, and the hardware found once the native side has told it. Long tab
 * names in a short window make the column scroll rather than run under the footer.
 */
function SettingsNav({ tab, onTab, systemInfo }: { tab: SettingsTabId; onTab: (tab: SettingsTabId) => void; systemInfo: SystemInfo | null }) {
  const { t } = useLanguage();
  return (
    <nav
      className="flex w-60 shrink-0 flex-col gap-1 overflow-y-auto border-e p-2 border-slate-200 bg-slate-50/60 dark:border-qivo-border dark:bg-qivo-dark/40"
    >
      {SETTINGS_TABS.map((entry) => {
        const Icon = TAB_ICONS[entry.id];
        const active = entry.id === tab;
        return (
          <button
            key={entry.id}
            type="button"
            aria-pressed={active}
            onClick={() => onTab(entry.id)}
            className={`flex w-full shrink-0 items-center gap-2.5 rounded-xl border px-2.5 py-2.5 text-start transition-colors ${
              active
                ? 'border-cyan-300 bg-cyan-50 text-cyan-700 dark:border-cyan-500/40 dark:bg-cyan-500/10 dark:text-cyan-300'
                : 'border-transparent text-slate-600 hover:bg-slate-100 dark:text-slate-300 dark:hover:bg-qivo-surface'
            }`}
          >
            <Icon className={`size-4 shrink-0 ${active ? 'text-cyan-500' : MUTED}`} />
            {/* Long tab names wrap between their words rather than lose their end; the column's
                room fits the longest word of every language. */}
            <span className="min-w-0 flex-1">
              <span className="block text-xs leading-tight font-semibold">{t(entry.key, entry.text)}</span>
              <span className={`mt-0.5 block text-[10px] leading-tight ${MUTED}`}>{t(entry.descKey, entry.desc)}</span>
            </span>
          </button>
        );
      })}
      {systemInfo && (
        <div
          data-testid="hardware-box"
          className="mt-auto flex shrink-0 items-center gap-2.5 rounded-xl border p-3 border-slate-200 bg-white dark:border-qivo-border dark:bg-qivo-surface/60"
        >
          <Cpu className="size-4 shrink-0 text-cyan-500" />
          <span className="min-w-0">
            <span className={`block truncate text-[10px] font-bold uppercase ${MUTED}`}>{t('hardwareDetected', 'Hardware Detected')}</span>
            <span dir="ltr" className="block truncate text-xs font-semibold">
              {hardwareText(systemInfo)}
            </span>
          </span>
        </div>
      )}
    </nav>
  );
}

/** The note on the left (or "Saved!"; a long note wraps), and the cancel and save buttons. */
function SettingsFooter({ saving, saved, onCancel, onSave }: { saving: boolean; saved: boolean; onCancel: () => void; onSave: () => void }) {
  const { t } = useLanguage();
  return (
  <FooterBand className="flex-wrap justify-between">
    <span className={`flex flex-1 items-center gap-1.5 text-xs ${MUTED}`} data-testid="settings-footer-note">
      {saved ? (
        <>
          <CircleCheck className="size-4 shrink-0 text-emerald-500" />
          {t('saved', 'Saved!')}
        </>
      ) : (
        <span>{t('changesImmediate', 'Changes take effect immediately across all downloads')}</span>
      )}
    </span>
    <span className="ms-auto flex shrink-0 items-center gap-2">
      <button type="button" className={PLAIN_BUTTON_CLASS} onClick={onCancel}>
        {t('cancel', 'Cancel')}
      </button>
      <button
        type="button"
        onClick={onSave}
        disabled={saving}
        className="inline-flex items-center gap-2 rounded-xl bg-cyan-500 px-5 py-2.5 text-sm font-bold text-white shadow-lg shadow-cyan-500/25 transition-colors hover:bg-cyan-600 disabled:cursor-not-allowed disabled:opacity-50"
      >
        {saving ? (
          t('saving', 'Saving...')
        ) : saved ? (
          <>
            <Check className="size-4" />
            {t('saved', 'Saved!')}
          </>
        ) : (
          t('savePreferences', 'Save Preferences')
        )}
      </button>
    </span>
  </FooterBand>
  );
}

/**
 * The preferences dialog: a working copy of the user settings plus the page's 3D style and
 * language, none of which applies before Save. It reopens on the tab last shown.
 */
export function SettingsDialog({ isOpen, onClose, onSettingsUpdated, theme, service }: SettingsDialogProps) {
  const { t, lang, languages, setLanguage } = useLanguage();
  const [tab, setTab] = useState<SettingsTabId>('downloads');
  const [search, setSearch] = useState('');
  const [pendingLanguage, setPendingLanguage] = useState(lang);
  const [copy, setCopy] = useState<WorkingCopy>(INITIAL_WORKING_COPY);
  const [pendingStyle, setPendingStyle] = useState(() => storedStyle() ?? DEFAULT_STYLE);
  const [systemInfo, setSystemInfo] = useState<SystemInfo | null>(null);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [loading, setLoading] = useState(false);
  const timers = useRef<number[]>([]);

  // Opening, and a language switch while open: start from the current language again.
  if (useOpening(isOpen ? lang : null)) {
    setPendingLanguage(lang);
    setSearch('');
    setLoading(true);
    const style = storedStyle();
    if (style !== null) setPendingStyle(style);
  }

  useEffect(() => {
    if (!isOpen) return;
    // A late answer replaces the working copy, edits included.
    let current = true;
    service
      .getSettings()
      .then(
        (settings) => {
          if (settings) setCopy(settings);
        },
        () => {},
      )
      .finally(() => {
        if (current) setLoading(false);
      });
    service.getSystemInfo().then(
      (info) => {
        if (info) setSystemInfo(info);
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [isOpen, lang, service]);

  useEffect(() => () => timers.current.forEach((id) => window.clearTimeout(id)), []);

  const closeWithoutSaving = () => {
    setPendingLanguage(lang);
    setSearch('');
    onClose();
  };

  const save = async () => {
    setSaving(true);
    try {
      await service.updateSettings(copy);
    } catch (error) {
      setSaving(false);
      window.alert(`Failed to save settings: ${errorText(error, '')}`);
      return;
    }
    setSaving(false);
    // Listeners hear the style before the language switches and before the dialog closes.
    announceStyle(pendingStyle);
    if (pendingLanguage && pendingLanguage !== lang) setLanguage(pendingLanguage);
    setSaved(true);
    onSettingsUpdated(copy);
    timers.current.push(
      window.setTimeout(() => {
        setSaved(false);
        onClose();
      }, SAVED_MS),
    );
  };

  const browse = async () => {
    const chosen = await pickFolder(service.selectFolder, copy.default_save_dir, '');
    if (chosen !== null) setCopy((c) => ({ ...c, default_save_dir: chosen }));
  };

  return (
    <DialogFrame
      isOpen={isOpen}
      icon={<SlidersHorizontal className="size-5" />}
      title={t('settingsTitle', 'Preferences & Settings')}
      subtitle={t('settingsSubtitle', 'Customise downloading behavior, performance, and 3D visualizers')}
      onClose={closeWithoutSaving}
      cardClass="max-w-3xl h-[620px] rounded-3xl"
      closeOnBackdrop
      busy={loading}
    >
      <div className="flex min-h-0 flex-1">
        <SettingsNav tab={tab} onTab={setTab} systemInfo={systemInfo} />

        {/* Keyed by tab: each tab starts at its top rather than at the last one's scroll position. */}
        <div key={tab} className="min-h-0 min-w-0 flex-1 overflow-x-hidden overflow-y-auto p-6" data-testid="settings-content">
          {tab === 'downloads' && (
            <DownloadsPanel copy={copy} systemInfo={systemInfo} onChange={setCopy} onBrowse={() => void browse()} />
          )}
          {tab === 'visuals' && <VisualsPanel theme={theme} pendingStyle={pendingStyle} onPickStyle={setPendingStyle} />}
          {tab === 'notifications' && <NotificationsPanel copy={copy} onChange={setCopy} />}
          {tab === 'network' && <NetworkPanel copy={copy} onChange={setCopy} />}
          {tab === 'language' && (
            <LanguagePanel
              languages={languages}
              current={lang}
              pending={pendingLanguage}
              search={search}
              onSearch={setSearch}
              onPick={setPendingLanguage}
            />
          )}
        </div>
      </div>

      <SettingsFooter saving={saving} saved={saved} onCancel={closeWithoutSaving} onSave={() => void save()} />
    </DialogFrame>
  );
}
