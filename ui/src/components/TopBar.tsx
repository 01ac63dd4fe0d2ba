import { ChevronDown } from 'lucide-react';
import type { ReactNode } from 'react';
import { ICONS, LOGO_URL } from '../assets/icons';
import { useBarFit } from '../hooks/useBarFit';
import { useLanguage } from '../i18n/useLanguage';
import { formatBytes, formatSpeed } from '../lib/format';
import type { GlobalStats } from '../types';
import { IconButton } from './IconButton';

export interface TopBarProps {
  search: string;
  onSearch: (text: string) => void;
  stats: GlobalStats;
  onOpenAdd: () => void;
  onOpenImport: () => void;
  onResumeAll: () => void;
  onPauseAll: () => void;
  onRequestCancelAll: () => void;
  onRequestClearCompleted: () => void;
  onToggle3D: () => void;
}

function ActionButton({ icon, title, onClick }: { icon: string; title: string; onClick: () => void }) {
  return (
    <IconButton title={title} onClick={onClick} className="size-7 hover:bg-white/80 dark:hover:bg-slate-700">
      <img src={icon} alt="" className="size-4" />
    </IconButton>
  );
}

function Divider() {
  return <span className="h-4 w-px bg-sky-300/70 dark:bg-slate-700" />;
}

// The light look's pills are the sheet's gradient classes; the dark look lays flat slate over them.
const PILL = 'aero-pill-sky dark:border-slate-700 dark:bg-slate-800/80 dark:bg-none dark:shadow-none';
const SOFT = 'aero-pill-soft text-slate-700 dark:border-slate-700 dark:bg-slate-800/70 dark:bg-none dark:text-slate-200 dark:shadow-none';
const LABEL = 'text-[11px] font-bold text-slate-500 dark:text-slate-400';

/** A statistics field: label and figure side by side, or stacked in a window too narrow for the line. */
function Field({ children, testId }: { children: ReactNode; testId?: string }) {
  return (
    <span data-testid={testId} className="flex flex-col items-start leading-tight whitespace-nowrap xl:flex-row xl:items-center xl:gap-1.5">
      {children}
    </span>
  );
}

// What the bar gives up, in this order, when its controls do not fit beside each other: the
// level at which each part goes. The search field keeps its width throughout, and the buttons
// keep their icons and tooltips.
const GIVE_WAY = { tagline: 1, brand: 2, importText: 3, view3dText: 4, newText: 5 } as const;

export function TopBar(props: TopBarProps) {
  const { t, lang } = useLanguage();
  const { stats } = props;
  const { barRef, level } = useBarFit(GIVE_WAY.newText, lang);

  return (
    <header ref={barRef} data-fit={level} className="flex h-16 shrink-0 items-center justify-between gap-3 px-4">
      <div className="flex shrink-0 items-center gap-2.5">
        <img src={LOGO_URL} alt="DiroZadorira" className="size-10 shrink-0" />
        {level < GIVE_WAY.brand && (
          <div className="flex shrink-0 flex-col leading-tight whitespace-nowrap" data-testid="brand">
            <span className="text-lg font-extrabold tracking-tight">
              <span className="text-[#0052cc] dark:text-sky-400">Qivo</span>
              <span className="text-[#0c2340] dark:text-white">Download</span>
            </span>
            {level < GIVE_WAY.tagline && (
              <span className="text-[10px] font-semibold text-slate-500" data-testid="tagline">
                {t('appTagline', 'Download Faster. Manage Better.')}
              </span>
            )}
          </div>
        )}
        {/* The field itself draws no outline; the pill shows where the keyboard is. */}
        <label
          className={`flex h-9 w-40 shrink-0 items-center gap-2 rounded-full px-3 outline-sky-500 has-[input:focus-visible]:outline-2 sm:w-48 lg:w-56 ${SOFT}`}
          data-testid="search-field"
        >
          <img src={ICONS.search} alt="" className="size-4" />
          <input
            type="search"
            value={props.search}
            onChange={(event) => props.onSearch(event.target.value)}
            placeholder={t('searchPlaceholder', 'Filter by filename or URL...')}
            className="min-w-0 flex-1 bg-transparent text-xs text-ellipsis outline-none placeholder:text-slate-400"
          />
        </label>
        <button
          type="button"
          title="Import batch list of URLs from a .txt or .csv file"
          onClick={props.onOpenImport}
          className={`flex h-9 shrink-0 items-center gap-1.5 rounded-full px-3 text-xs font-bold whitespace-nowrap ${SOFT}`}
          data-testid="import-button"
        >
          <img src={ICONS.importList} alt="" className="size-4" />
          {level < GIVE_WAY.importText && <span data-testid="import-label">{t('importList', 'Import List')}</span>}
        </button>
      </div>

      <button
        type="button"
        title="Add a new file download"
        onClick={props.onOpenAdd}
        className={`aero-btn-emerald flex h-10 shrink-0 items-center gap-2 rounded-full pl-1.5 text-xs font-extrabold whitespace-nowrap text-white uppercase ${
          level < GIVE_WAY.newText ? 'pr-3' : 'pr-2'
        }`}
        data-testid="new-download-button"
      >
        <img src={ICONS.newDownload} alt="" className="relative size-7" />
        {level < GIVE_WAY.newText && <span className="relative">{t('newDownload', 'New Download')}</span>}
        <ChevronDown className="relative size-3.5" strokeWidth={3} />
      </button>

      <div className="flex shrink-0 items-center gap-2.5">
        <div className={`flex h-9 items-center gap-1.5 rounded-full px-2.5 ${PILL}`} data-testid="stats-pill">
          <img src={ICONS.speed} alt="" className="size-4" />
          <Field testId="stat-speed">
            <span className={LABEL}>{t('speed', 'SPEED')}:</span>
            {/* Ten figures wide, the longest speed text, so the bar never moves as the speed changes. */}
            <span className="inline-block w-[10ch] font-mono text-xs font-bold text-sky-600 dark:text-sky-400" data-testid="total-speed">
              {formatSpeed(stats.total_speed_bps, '0.0 KB/s')}
            </span>
          </Field>
          <Divider />
          <Field testId="stat-active">
            <span className={LABEL}>{t('active', 'Active')}:</span>
            <span className="min-w-[3ch] rounded-full bg-emerald-500 px-1.5 text-center font-mono text-[11px] font-bold text-white">
              {stats.active_downloads_count}
            </span>
          </Field>
          <Divider />
          <Field testId="stat-total">
            <span className={LABEL}>{t('total', 'Total')}:</span>
            <span className="inline-block min-w-[8ch] font-mono text-xs font-bold text-slate-700 dark:text-slate-200">
              {formatBytes(stats.total_downloaded_bytes)}
            </span>
          </Field>
          <Divider />
          <span className="flex items-center gap-1.5 whitespace-nowrap">
            <span className={`hidden xl:inline ${LABEL}`}>{t('engine', 'Engine')}:</span>
            <span className="rounded-full bg-emerald-500/15 px-1.5 font-mono text-[11px] font-bold text-emerald-600">8–16x</span>
          </span>
        </div>

        <div className={`flex h-9 items-center gap-0.5 rounded-full px-1 ${PILL}`}>
          <ActionButton icon={ICONS.resumeAll} title={t('resumeAll', 'Resume All')} onClick={props.onResumeAll} />
          <ActionButton icon={ICONS.pauseAll} title={t('pauseAll', 'Pause All')} onClick={props.onPauseAll} />
          <ActionButton icon={ICONS.cancelAll} title={t('cancelAll', 'Cancel All')} onClick={props.onRequestCancelAll} />
          <ActionButton
            icon={ICONS.clearCompleted}
            title={t('clearCompleted', 'Clear Completed')}
            onClick={props.onRequestClearCompleted}
          />
        </div>

        <button
          type="button"
          title="Toggle 3D Visualizer & Dropzone Viewport"
          onClick={props.onToggle3D}
          className={`aero-btn-purple flex h-9 shrink-0 items-center gap-1.5 rounded-full pl-1 text-xs font-extrabold whitespace-nowrap text-white uppercase ${
            level < GIVE_WAY.view3dText ? 'pr-3' : 'pr-1'
          }`}
          data-testid="view3d-button"
        >
          <img src={ICONS.view3d} alt="" className="relative size-7" />
          {level < GIVE_WAY.view3dText && (
            <span className="relative" data-testid="view3d-label">
              {t('view3d', '3D View')}
            </span>
          )}
        </button>
      </div>
    </header>
  );
}
