// The page's own drawn icons. Each file is small enough for the build to inline it as a data URL,
// so no icon costs a request.
import about from './icons/about.svg';
import cancelAll from './icons/cancel-all.svg';
import clearCompleted from './icons/clear-completed.svg';
import documentation from './icons/documentation.svg';
import external from './icons/external.svg';
import importList from './icons/import.svg';
import moon from './icons/moon.svg';
import newDownload from './icons/new-download.svg';
import pauseAll from './icons/pause-all.svg';
import pulseDot from './icons/pulse-dot.svg';
import resumeAll from './icons/resume-all.svg';
import search from './icons/search.svg';
import settings from './icons/settings.svg';
import speed from './icons/speed.svg';
import sun from './icons/sun.svg';
import tabAll from './icons/tab-all.svg';
import tabCompleted from './icons/tab-completed.svg';
import tabDownloading from './icons/tab-downloading.svg';
import tabPaused from './icons/tab-paused.svg';
import tabQueued from './icons/tab-queued.svg';
import view3d from './icons/view-3d.svg';
import logoSvg from '../../public/favicon.svg?raw';

export const ICONS = {
  about,
  cancelAll,
  clearCompleted,
  documentation,
  external,
  importList,
  moon,
  newDownload,
  pauseAll,
  pulseDot,
  resumeAll,
  search,
  settings,
  speed,
  sun,
  tabAll,
  tabCompleted,
  tabDownloading,
  tabPaused,
  tabQueued,
  view3d,
} as const;

/** The product logo for the top bar, carried in the script; the same drawing is served beside
 * the page as its icon and the notification icon. */
export const LOGO_URL = `data:image/svg+xml,${encodeURIComponent(logoSvg)}`;
