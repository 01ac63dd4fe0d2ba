import { LifeBuoy, Sparkles } from 'lucide-react';
import type { ReactNode } from 'react';
import { ICONS } from '../assets/icons';
import type { TextKey } from '../i18n/tableKeys';
import { useLanguage } from '../i18n/useLanguage';
import type { TabCounts, TabId } from '../lib/downloadView';
import { LINKS } from '../links';
import { APP_VERSION } from '../version';

export interface SidebarProps {
  activeTab: TabId;
  onSelectTab: (tab: TabId) => void;
  /** Null until the list is first known: the badges are left out. */
  counts: TabCounts | null;
  isDark: boolean;
  onOpenSettings: () => void;
  onOpenAbout: () => void;
  onToggleTheme: () => void;
}

const BLUE = { active: 'from-sky-500 to-blue-600', inactive: 'from-sky-400/80 to-blue-500/80' };

const TABS: readonly { id: TabId; key: TextKey; label: string; icon: string; bubble: typeof BLUE }[] = [
  { id: 'all', key: 'allDownloads', label: 'All Downloads', icon: ICONS.tabAll, bubble: BLUE },
  { id: 'downloading', key: 'downloading', label: 'Downloading', icon: ICONS.tabDownloading, bubble: BLUE },
  {
    id: 'queued',
    key: 'queuedScheduled',
    label: 'Queued & Scheduled',
    icon: ICONS.tabQueued,
    bubble: { active: 'from-cyan-500 to-sky-600', inactive: 'from-cyan-400/80 to-sky-500/80' },
  },
  {
    id: 'completed',
    key: 'completed',
    label: 'Completed',
    icon: ICONS.tabCompleted,
    bubble: { active: 'from-emerald-500 to-teal-600', inactive: 'from-emerald-400/80 to-teal-500/80' },
  },
  { id: 'paused', key: 'pausedStopped', label: 'Paused / Stopped', icon: ICONS.tabPaused, bubble: BLUE },
];

function CardEntry({ children }: { children: ReactNode }) {
  return (
    <span className="flex w-full items-center gap-2.5 rounded-xl px-2.5 py-2 text-left text-xs font-semibold text-slate-600 transition-colors hover:bg-white/70 dark:text-slate-300 dark:hover:bg-slate-800/70">
      {children}
    </span>
  );
}

// The settings and about pictures are drawn for the light card (slate, and sky on a pale disc);
// on the dark card the same hues with their lightness turned over stand out as their neighbours do.
const DARK_LIFT = 'dark:invert dark:hue-rotate-180';

export function Sidebar(props: SidebarProps) {
  const { t } = useLanguage();
  const { isDark } = props;

  const link = (href: string, icon: ReactNode, text: string) => (
    <a href={href} target="_blank" rel="noopener noreferrer" className="block">
      <CardEntry>
        {icon}
        <span className="min-w-0 flex-1 truncate">{text}</span>
        <img src={ICONS.external} alt="" className="size-3.5 opacity-50" />
      </CardEntry>
    </a>
  );

  // 240 px at every width: any narrower and the tab labels are cut.
  return (
    <nav className="flex w-60 shrink-0 flex-col overflow-y-auto py-2 pr-2 pl-3">
      <div className="mb-2 flex items-center gap-2 px-1 text-[11px] font-extrabold tracking-wider text-sky-500 uppercase">
        {/* An animated image, not a CSS animation: each step repaints only the dot's own pixels,
            where an animated style makes the web view (without a GPU) repaint the whole window,
            the 3D scene included, at every step. */}
        <img src={ICONS.pulseDot} alt="" className="size-2" />
        {t('queueNav', 'QUEUE NAVIGATION')}
      </div>

      <div className="flex flex-col gap-2">
        {TABS.map((tab) => {
          const active = tab.id === props.activeTab;
          // The dark look lays flat slate over the light look's gradient class, and does not grow.
          const look = active
            ? 'active-nav-pill shadow-sky-500/30'
            : 'aero-nav-inactive text-slate-700 hover:scale-[1.01] dark:border-slate-700 dark:bg-slate-800/50 dark:bg-none dark:text-slate-300 dark:shadow-none dark:hover:scale-100 dark:hover:bg-slate-800/80';
          return (
            <button
              key={tab.id}
              type="button"
              aria-pressed={active}
              onClick={() => props.onSelectTab(tab.id)}
              className={`flex w-full items-center gap-2 rounded-2xl px-2 py-2 text-left transition-transform ${look}`}
            >
              <span
                className={`flex size-8 shrink-0 items-center justify-center rounded-full bg-gradient-to-br shadow-sm ${
                  active ? tab.bubble.active : tab.bubble.inactive
                }`}
              >
                <img src={tab.icon} alt="" className="size-4" />
              </span>
              <span className="min-w-0 flex-1 truncate text-[13px] font-bold tracking-tight">{t(tab.key, tab.label)}</span>
              {props.counts && (
                <span
                  className={`shrink-0 rounded-full px-1.5 py-0.5 font-mono text-[11px] font-bold ${
                    active ? 'bg-white/25 text-white' : 'bg-white/80 text-sky-700 dark:bg-slate-700 dark:text-slate-200'
                  }`}
                >
                  {props.counts[tab.id]}
                </span>
              )}
            </button>
          );
        })}
      </div>

      <div className="mt-3 flex flex-col gap-0.5 rounded-2xl border border-sky-200 bg-gradient-to-br from-sky-50 to-blue-50 p-1.5 dark:border-slate-700 dark:bg-slate-800/50 dark:bg-none">
        {link(LINKS.documentation, <img src={ICONS.documentation} alt="" className="size-4" />, t('documentation', 'Documentation'))}
        {link(LINKS.support, <LifeBuoy className="size-4 text-emerald-500" />, t('support', 'Support & Help'))}
        {link(LINKS.whatsNew, <Sparkles className="size-4 text-amber-500" />, t('whatsNew', "What's New"))}
        <button type="button" onClick={props.onOpenSettings}>
          <CardEntry>
            <img src={ICONS.settings} alt="" className={`size-4 ${DARK_LIFT}`} />
            <span className="truncate">{t('settings', 'Queue & Engine Settings')}</span>
          </CardEntry>
        </button>
        <button type="button" onClick={props.onOpenAbout}>
          <CardEntry>
            <img src={ICONS.about} alt="" className={`size-4 ${DARK_LIFT}`} />
            <span className="min-w-0 flex-1 truncate">{t('aboutQivo', 'About DiroZadorira')}</span>
            <span className="font-mono text-[10px] text-slate-400">v{APP_VERSION}</span>
          </CardEntry>
        </button>
        <button type="button" onClick={props.onToggleTheme}>
          <CardEntry>
            <img src={isDark ? ICONS.sun : ICONS.moon} alt="" className="size-4" />
            <span className="truncate">
              {isDark ? t('switchToLight', 'Switch to Light Mode') : t('switchToDark', 'Switch to Dark Mode')}
            </span>
          </CardEntry>
        </button>
      </div>
    </nav>
  );
}
