// The five tabs of the settings dialog. Each draws the working copy (or the pending style or
// language) and hands every edit up at once; nothing here applies anything.
import { Bell, Box, Building2, Check, ChevronDown, Cpu, Globe, Layers, Moon, Orbit, Sparkles, Sun, Volume2, X, Zap } from 'lucide-react';
import type { ComponentType, CSSProperties, ReactNode } from 'react';
import type { Language } from '../i18n/languages';
import { useLanguage } from '../i18n/useLanguage';
import {
  chimeOn,
  CHUNK_OPTIONS,
  CONCURRENT_MAX,
  CONCURRENT_MIN,
  filterLanguages,
  noMatchText,
  sliderFill,
  speedLimitText,
  themeBadgeText,
  VISUAL_STYLES,
  withInteger,
  withSpeedLimit,
  type WorkingCopy,
} from '../lib/settingsForm';
import type { VisualStyleId } from '../lib/visualStyle';
import type { SystemInfo } from '../types';
import { FIELD_CLASS, FolderField, INPUT_CLASS, LABEL_CLASS, PANEL_CLASS, StoredValueSelect } from './DialogParts';

type Edit = (change: (copy: WorkingCopy) => WorkingCopy) => void;

const STYLE_ICONS: Record<VisualStyleId, ComponentType<{ className?: string }>> = {
  pod: Box,
  cylinder: Layers,
  matrix: Box,
  ring: Orbit,
  tower: Building2,
};

const MUTED = 'text-slate-500 dark:text-slate-400';

function Heading({ title, text }: { title: string; text?: string }) {
  return (
    <div className="mb-4">
      <h3 className="text-base font-bold">{title}</h3>
      {text && <p className={`mt-0.5 text-xs ${MUTED}`}>{text}</p>}
    </div>
  );
}

/** A 44 × 24 px switch; `onClass` colours the track when on. */
function Toggle({ checked, onClass, label, onChange }: { checked: boolean; onClass: string; label: string; onChange: (on: boolean) => void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      onClick={() => onChange(!checked)}
      className={`relative h-6 w-11 shrink-0 rounded-full transition-colors ${checked ? onClass : 'bg-slate-300 dark:bg-slate-600'}`}
    >
      <span
        className={`absolute top-0.5 left-0.5 size-5 rounded-full bg-white shadow transition-transform ${checked ? 'translate-x-5' : 'translate-x-0'}`}
      />
    </button>
  );
}

function ToggleRow({
  icon,
  tileClass,
  title,
  text,
  children,
}: {
  icon: ReactNode;
  tileClass: string;
  title: string;
  text: string;
  children: ReactNode;
}) {
  return (
    <div className={`flex items-center gap-4 p-4 ${PANEL_CLASS}`}>
      <span className={`flex size-10 shrink-0 items-center justify-center rounded-xl ${tileClass}`}>{icon}</span>
      <span className="min-w-0 flex-1">
        <span className="block text-sm font-semibold">{title}</span>
        <span className={`block text-xs ${MUTED}`}>{text}</span>
      </span>
      {children}
    </div>
  );
}

export function DownloadsPanel({
  copy,
  systemInfo,
  onChange,
  onBrowse,
}: {
  copy: WorkingCopy;
  systemInfo: SystemInfo | null;
  onChange: Edit;
  onBrowse: () => void;
}) {
  const { t } = useLanguage();
  const concurrent = copy.max_concurrent_downloads;
  return (
    <div className="space-y-5">
      <section>
        <Heading title={t('storageLocation', 'Storage & Location')} />
        <label htmlFor="dz-settings-folder" className={`mb-1.5 block ${LABEL_CLASS}`}>
          {t('downloadDestination', 'Default Download Destination')}
        </label>
        <FolderField
          id="dz-settings-folder"
          value={copy.default_save_dir}
          placeholder="Click Browse to select folder"
          buttonText={t('browse', 'Browse')}
          onChange={(dir) => onChange((c) => ({ ...c, default_save_dir: dir }))}
          onBrowse={onBrowse}
        />
        <p className={`mt-1.5 text-xs ${MUTED}`}>
          {t('defaultFolderDesc', 'All downloaded files and batch URLs will automatically save here.')}
        </p>
      </section>

      <section className={`p-4 ${PANEL_CLASS}`}>
        <div className="flex items-center justify-between gap-3">
          <label htmlFor="dz-settings-concurrent" className="flex min-w-0 items-center gap-2 text-sm font-semibold">
            <Cpu className="size-4 shrink-0 text-cyan-500" />
            {t('maxConcurrentTitle', 'Max Concurrent Active Downloads')}
          </label>
          <span
            data-testid="concurrent-badge"
            className="shrink-0 rounded-full px-3 py-1 text-xs font-bold bg-cyan-100 text-cyan-700 dark:bg-cyan-500/15 dark:text-cyan-300"
          >
            <span className="font-mono">{concurrent}</span> {t('activeFiles', 'Active Files')}
          </span>
        </div>
        <input
          id="dz-settings-concurrent"
          type="range"
          min={CONCURRENT_MIN}
          max={CONCURRENT_MAX}
          step={1}
          value={concurrent}
          onChange={(e) => {
            const text = e.target.value;
            onChange((c) => withInteger(c, 'max_concurrent_downloads', text));
          }}
          className="dz-range mt-4 block w-full"
          style={{ '--fill': `${sliderFill(concurrent, CONCURRENT_MIN, CONCURRENT_MAX)}%` } as CSSProperties}
        />
        {systemInfo && (
          <div
            data-testid="cpu-hint"
            className="mt-4 rounded-xl border p-3 text-xs border-cyan-200 bg-cyan-50/70 text-slate-600 dark:border-cyan-500/25 dark:bg-cyan-500/10 dark:text-slate-300"
          >
            <p className="flex items-center gap-1.5 font-semibold">
              <Sparkles className="size-3.5 shrink-0 text-cyan-500" />
              <span>
                {t('cpuRecommendation', 'CPU Recommendation')}:{' '}
                {/* The English unit stays after its number in a right-to-left page too. */}
                <bdi dir="ltr">
                  <span className="font-mono">{systemInfo.recommended_max_downloads}</span> files
                </bdi>
              </span>
            </p>
            <p className="mt-1">
              {t(
                'cpuDesc',
                'Downloading too many files at once slows down your computer. Setting this gives maximum internet speed while keeping your system responsive.',
              )}
            </p>
          </div>
        )}
      </section>

      <section className={`p-4 ${PANEL_CLASS}`}>
        <div className="mb-3 flex items-center justify-between gap-3">
          <label htmlFor="dz-settings-chunks" className="flex min-w-0 items-center gap-2 text-sm font-semibold">
            <Zap className="size-4 shrink-0 text-amber-500" />
            {t('defaultChunksTitle', 'Default Multi-Segment Chunks per Download')}
          </label>
          <span className={`shrink-0 font-mono text-[10px] ${MUTED}`}>{t('parallelThreads', 'Parallel connection threads')}</span>
        </div>
        {/* Drawn by the page, not the toolkit, so the dark theme reaches the closed control too. */}
        <div className="relative">
          <StoredValueSelect
            id="dz-settings-chunks"
            value={copy.default_chunks_count}
            options={CHUNK_OPTIONS.map((o) => ({ value: o.value, label: t(o.key, o.text) }))}
            onChange={(value) => onChange((c) => withInteger(c, 'default_chunks_count', String(value)))}
            className={`${FIELD_CLASS} cursor-pointer appearance-none pe-9`}
          />
          <ChevronDown className={`pointer-events-none absolute end-3 top-1/2 size-4 -translate-y-1/2 ${MUTED}`} />
        </div>
        <p
          className="mt-3 rounded-xl border p-3 text-xs border-amber-200 bg-amber-50/70 text-slate-600 dark:border-amber-500/25 dark:bg-amber-500/10 dark:text-slate-300"
        >
          {t(
            'howItWorks',
            'How it works: Instead of waiting for 1 connection, DiroZadorira downloads multiple pieces simultaneously and reassembles them automatically, giving you 3x to 5x faster speeds!',
          )}
        </p>
      </section>
    </div>
  );
}

export function VisualsPanel({
  theme,
  pendingStyle,
  onPickStyle,
}: {
  theme: string;
  pendingStyle: string;
  onPickStyle: (style: VisualStyleId) => void;
}) {
  const { t } = useLanguage();
  return (
    <div className="space-y-5">
      <section>
        <Heading
          title={t('visualizerExp', 'Visualizer Experience')}
          text={t('choose3DStyle', 'Choose your default 3D animation style for real-time segment downloads:')}
        />
        <div className="grid grid-cols-2 gap-3">
          {VISUAL_STYLES.map((style) => {
            const Icon = STYLE_ICONS[style.id];
            const chosen = style.id === pendingStyle;
            return (
              <button
                key={style.id}
                type="button"
                aria-pressed={chosen}
                data-style={style.id}
                onClick={() => onPickStyle(style.id)}
                className={`flex items-start gap-3 rounded-xl border p-3 text-start transition-colors ${
                  chosen
                    ? 'border-purple-500 bg-purple-500/10'
                    : 'border-slate-200 bg-white hover:border-slate-300 dark:border-qivo-border dark:bg-qivo-dark/60 dark:hover:border-slate-600'
                }`}
              >
                <span
                  className={`flex size-9 shrink-0 items-center justify-center rounded-lg ${
                    chosen ? 'bg-purple-500 text-white' : 'bg-slate-100 text-slate-500 dark:bg-qivo-surface dark:text-slate-400'
                  }`}
                >
                  <Icon className="size-4" />
                </span>
                <span className="min-w-0">
                  <span className={`block text-sm font-bold ${chosen ? 'text-purple-500' : ''}`}>{t(style.key, style.text)}</span>
                  <span className={`block text-[11px] ${MUTED}`}>{t(style.descKey, style.desc)}</span>
                </span>
              </button>
            );
          })}
        </div>
      </section>

      <section className={`flex items-center gap-4 p-4 ${PANEL_CLASS}`} data-testid="color-mode">
        <span className="min-w-0 flex-1">
          <span className="block text-sm font-semibold">{t('activeColorMode', 'Active Color Mode')}</span>
          <span className={`block text-xs ${MUTED}`}>
            {t('currentlyUsing', 'Currently using')} {theme === 'dark' ? t('darkMode', 'Dark Mode') : t('lightMode', 'Light Mode')}{' '}
            {t('switchableAnytime', '(switchable anytime in the sidebar)')}
          </span>
        </span>
        <span
          className="inline-flex shrink-0 items-center gap-1.5 rounded-full border px-3 py-1 text-xs font-bold border-slate-200 bg-white dark:border-qivo-border dark:bg-qivo-surface"
        >
          {theme === 'dark' ? <Moon className="size-3.5 text-cyan-400" /> : <Sun className="size-3.5 text-amber-500" />}
          {themeBadgeText(theme)}
        </span>
      </section>
    </div>
  );
}

export function NotificationsPanel({ copy, onChange }: { copy: WorkingCopy; onChange: Edit }) {
  const { t } = useLanguage();
  const title = t('showNotificationTitle', 'Download Complete Notifications');
  const chimeTitle = t('soundChime', 'Sound Chime on Completion');
  return (
    <div className="space-y-3">
      <Heading
        title={t('completionAlerts', 'Completion Alerts')}
        text={t('completionAlertsDesc', 'Configure notifications when files finish downloading')}
      />
      <ToggleRow
        icon={<Bell className="size-5" />}
        tileClass="bg-emerald-500/15 text-emerald-500"
        title={title}
        text={t('showNotificationDesc', 'Show a banner alert on screen when a file finishes downloading')}
      >
        <Toggle
          label={title}
          checked={copy.show_completion_notification}
          onClass="bg-cyan-500"
          onChange={(on) => onChange((c) => ({ ...c, show_completion_notification: on }))}
        />
      </ToggleRow>
      <ToggleRow
        icon={<Volume2 className="size-5" />}
        tileClass="bg-purple-500/15 text-purple-500"
        title={chimeTitle}
        text={t('soundChimeDesc', 'Plays a pleasant two-tone audio chime when a file completes')}
      >
        <Toggle
          label={chimeTitle}
          checked={chimeOn(copy)}
          onClass="bg-purple-500"
          onChange={(on) => onChange((c) => ({ ...c, play_completion_sound: on }))}
        />
      </ToggleRow>
    </div>
  );
}

export function NetworkPanel({ copy, onChange }: { copy: WorkingCopy; onChange: Edit }) {
  const { t } = useLanguage();
  const autoTitle = t('autoStartTitle', 'Start Downloads Automatically');
  return (
    <div className="space-y-3">
      <Heading
        title={t('queueAutomation', 'Queue & Engine Automation')}
        text={t('queueAutomationDesc', 'Control how new tasks and network streams are launched')}
      />
      <ToggleRow
        icon={<Zap className="size-5" />}
        tileClass="bg-cyan-500/15 text-cyan-500"
        title={autoTitle}
        text={t('autoStartDesc', 'Begin downloading as soon as a link is added to the queue')}
      >
        <Toggle label={autoTitle} checked={copy.auto_start} onClass="bg-cyan-500" onChange={(on) => onChange((c) => ({ ...c, auto_start: on }))} />
      </ToggleRow>
      <section className={`p-4 ${PANEL_CLASS}`}>
        <label htmlFor="dz-settings-speed" className={`mb-1.5 block ${LABEL_CLASS}`}>
          {t('speedLimitTitle', 'Speed Limit (KB/s)')}
        </label>
        <div className="flex items-center gap-2">
          <input
            id="dz-settings-speed"
            type="number"
            min={0}
            className={INPUT_CLASS}
            value={speedLimitText(copy.speed_limit_kbps)}
            placeholder={t('unlimited', 'Unlimited (0 = full speed)')}
            onChange={(e) => {
              const text = e.target.value;
              onChange((c) => withSpeedLimit(c, text));
            }}
          />
          <span className={`shrink-0 font-mono text-xs font-semibold ${MUTED}`}>KB/s</span>
        </div>
        <p className={`mt-1.5 text-xs ${MUTED}`}>
          {t('speedLimitDesc', 'Leave blank to download at maximum available network speed.')}
        </p>
      </section>
    </div>
  );
}

export function LanguagePanel({
  languages,
  current,
  pending,
  search,
  onSearch,
  onPick,
}: {
  languages: readonly Language[];
  current: string;
  pending: string;
  search: string;
  onSearch: (text: string) => void;
  onPick: (code: string) => void;
}) {
  const { t, langMeta } = useLanguage();
  const shown = filterLanguages(languages, search);
  const pendingMeta = languages.find((l) => l.code === pending);
  return (
    <div className="space-y-4">
      <div className="flex items-start justify-between gap-3">
        <span className="min-w-0">
          <span className="block text-base font-bold">{t('tabLanguage', 'Language & i18n')}</span>
          <span className={`block text-xs ${MUTED}`}>{t('selectLanguage', 'Select Display Language')}</span>
        </span>
        <span
          data-testid="language-count"
          className="shrink-0 rounded-full px-3 py-1 text-xs font-bold bg-cyan-100 text-cyan-700 dark:bg-cyan-500/15 dark:text-cyan-300"
        >
          <span className="font-mono">{languages.length}</span> {t('languagesAvailable', 'languages available worldwide')}
        </span>
      </div>

      <div className="relative">
        <Globe className={`pointer-events-none absolute start-3 top-1/2 size-4 -translate-y-1/2 ${MUTED}`} />
        <input
          type="text"
          aria-label={t('searchLanguage', 'Search language by name, native script, or code...')}
          className={`${INPUT_CLASS} ps-9 pe-9 font-sans`}
          placeholder={t('searchLanguage', 'Search language by name, native script, or code...')}
          value={search}
          spellCheck={false}
          onChange={(e) => onSearch(e.target.value)}
        />
        {search !== '' && (
          <button
            type="button"
            aria-label="Clear search"
            onClick={() => onSearch('')}
            className="absolute end-2 top-1/2 flex size-6 -translate-y-1/2 items-center justify-center rounded-full text-slate-400 hover:bg-slate-200/70 dark:hover:bg-qivo-surface"
          >
            <X className="size-3.5" />
          </button>
        )}
      </div>

      <div
        data-testid="current-language"
        className="flex flex-wrap items-center gap-x-2 gap-y-1 rounded-xl border px-3 py-2 border-slate-200 bg-slate-50 dark:border-qivo-border dark:bg-qivo-dark/60"
      >
        <span className={`text-[10px] font-bold uppercase ${MUTED}`}>{t('currentLanguage', 'Current Language')}:</span>
        <span className="text-sm font-extrabold">{langMeta.nativeName}</span>
        <span className={`text-xs ${MUTED}`}>({langMeta.name})</span>
        {pending !== current && pendingMeta && (
          <span data-testid="pending-language" className="rounded-full bg-amber-500/15 px-2 py-0.5 text-[11px] font-bold text-amber-600">
            → {pendingMeta.nativeName} ({t('saveToApply', 'Save to apply')})
          </span>
        )}
        <span className="ms-auto rounded-md bg-cyan-500 px-1.5 py-0.5 font-mono text-[10px] font-bold text-white">{pending.toUpperCase()}</span>
      </div>

      {shown.length > 0 ? (
        <div className="grid max-h-[300px] grid-cols-2 gap-2 overflow-y-auto pe-1 sm:grid-cols-3" data-testid="language-grid">
          {shown.map((l) => {
            const chosen = l.code === pending;
            return (
              <button
                key={l.code}
                type="button"
                aria-pressed={chosen}
                data-code={l.code}
                onClick={() => onPick(l.code)}
                className={`relative rounded-xl border p-2.5 text-start transition-colors ${
                  chosen
                    ? 'border-cyan-400 bg-cyan-50 dark:border-cyan-500/60 dark:bg-cyan-500/15'
                    : 'border-slate-200 bg-white hover:border-slate-300 dark:border-qivo-border dark:bg-qivo-dark/60 dark:hover:border-slate-600'
                }`}
              >
                <span className="flex items-center gap-1.5">
                  <span
                    className="rounded px-1 py-px font-mono text-[9px] font-bold bg-slate-100 text-slate-500 dark:bg-qivo-surface dark:text-slate-400"
                  >
                    {l.code.toUpperCase()}
                  </span>
                  {chosen && (
                    <span className="ms-auto flex size-4 items-center justify-center rounded-full bg-cyan-500 text-white">
                      <Check className="size-3" />
                    </span>
                  )}
                </span>
                <span className={`mt-1 block truncate text-sm font-bold ${chosen ? ('text-cyan-700 dark:text-cyan-300') : ''}`}>
                  <bdi>{l.nativeName}</bdi>
                </span>
                {/* English: it reads, and is cut, from its own start in a right-to-left page too. */}
                <span dir="ltr" className={`block truncate text-[10px] ${MUTED}`}>
                  {l.name}
                  {l.region !== '' && ` • ${l.region}`}
                </span>
              </button>
            );
          })}
        </div>
      ) : (
        <p data-testid="no-language-match" className={`py-8 text-center text-sm ${MUTED}`}>
          {noMatchText(
            t('noLanguageMatching', 'No language matching'),
            search,
            t('trySearchingCountry', 'Try searching by country, code, or native name.'),
          )}
        </p>
      )}
    </div>
  );
}
