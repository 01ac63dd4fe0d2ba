// The settings dialog's plain logic: its tabs and 3D styles, the working copy it edits and how each
// control writes into it, the language filter and the small texts it composes.
import type { Language } from '../i18n/languages';
import type { TextKey } from '../i18n/tableKeys';
import type { QueueSettings, SystemInfo } from '../types';
import type { VisualStyleId } from './visualStyle';

export type SettingsTabId = 'downloads' | 'visuals' | 'notifications' | 'network' | 'language';

export interface Labelled<Id> {
  id: Id;
  key: TextKey;
  text: string;
  descKey: TextKey;
  desc: string;
}

export const SETTINGS_TABS: readonly Labelled<SettingsTabId>[] = [
  { id: 'downloads', key: 'tabDownloads', text: 'Downloads & Speed', descKey: 'tabDownloadsDesc', desc: 'Destination & concurrent downloads' },
  { id: 'visuals', key: 'tabVisuals', text: '3D Visualizer & Look', descKey: 'tabVisualsDesc', desc: '3D segment styles & theme' },
  {
    id: 'notifications',
    key: 'tabNotifications',
    text: 'Notifications',
    descKey: 'tabNotificationsDesc',
    desc: 'Completion alerts & sounds',
  },
  { id: 'network', key: 'tabNetwork', text: 'Network & Engine', descKey: 'tabNetworkDesc', desc: 'Connection handling & limits' },
  {
    id: 'language',
    key: 'tabLanguage',
    text: 'Language & i18n',
    descKey: 'tabLanguageDesc',
    desc: 'Choose interface language (80+ languages)',
  },
];

export const VISUAL_STYLES: readonly Labelled<VisualStyleId>[] = [
  {
    id: 'pod',
    key: 'stylePod',
    text: 'Download Pod',
    descKey: 'stylePodDesc',
    desc: 'Futuristic downloading capsule with layered ring and particle visualizers',
  },
  {
    id: 'cylinder',
    key: 'styleTurbine',
    text: 'Turbine Reactor',
    descKey: 'styleTurbineDesc',
    desc: 'Arc segments rotating around a glowing central reactor core',
  },
  {
    id: 'matrix',
    key: 'styleCyberGrid',
    text: 'Cyber Voxel Grid',
    descKey: 'styleCyberGridDesc',
    desc: 'Dynamic isometric towers filling upwards on a cyber grid',
  },
  {
    id: 'ring',
    key: 'styleOrbitalRing',
    text: 'Quantum Orbital Ring',
    descKey: 'styleOrbitalRingDesc',
    desc: 'Torus arc segments with revolving quantum energy particles',
  },
  {
    id: 'tower',
    key: 'styleHexTower',
    text: 'Hexagonal Cyber Tower',
    descKey: 'styleHexTowerDesc',
    desc: 'High-tech data monolith stacking hexagonal floors upward',
  },
];

export const CHUNK_OPTIONS: readonly { value: number; key: TextKey; text: string }[] = [
  { value: 8, key: 'opt8Chunks', text: '8 Chunks — Standard Turbo (3x Speed) • Great for home broadband' },
  { value: 12, key: 'opt12Chunks', text: '12 Chunks — High Turbo (4x Speed) • Ideal for fast fiber connections' },
  { value: 16, key: 'opt16Chunks', text: '16 Chunks — Maximum Turbo (5x Speed) • Peak throughput for large files' },
];

export const CONCURRENT_MIN = 1;
export const CONCURRENT_MAX = 10;

/**
 * What the dialog edits: the last answer of getSettings, whole (fields the page does not know
 * included, and possibly without play_completion_sound), with the user's edits applied.
 */
export type WorkingCopy = QueueSettings;

/** Before any answer has arrived; saving this lets the native side fill in the folder. */
export const INITIAL_WORKING_COPY: WorkingCopy = {
  max_concurrent_downloads: 3,
  default_chunks_count: 12,
  default_save_dir: '',
  speed_limit_kbps: null,
  auto_start: true,
  show_completion_notification: true,
  play_completion_sound: true,
};

/** The leading base-10 integer of a control's text, or null when there is none. */
export function readInteger(text: string): number | null {
  const value = Number.parseInt(text, 10);
  return Number.isNaN(value) ? null : value;
}

/** A slider or selection moved: its value as a base-10 integer; a text without one changes nothing. */
export function withInteger(
  copy: WorkingCopy,
  field: 'max_concurrent_downloads' | 'default_chunks_count',
  text: string,
): WorkingCopy {
  const value = readInteger(text);
  return value === null ? copy : { ...copy, [field]: value };
}

/** The speed-limit field read as a limit: 0, empty, negative or no number at all mean none. */
export function speedLimitFromText(text: string): number | null {
  const value = readInteger(text);
  return value === null || value <= 0 ? null : value;
}

export function withSpeedLimit(copy: WorkingCopy, text: string): WorkingCopy {
  return { ...copy, speed_limit_kbps: speedLimitFromText(text) };
}

/** The speed-limit field's text: nothing for no limit (null or 0). */
export function speedLimitText(limit: number | null | undefined): string {
  return limit == null || limit === 0 ? '' : String(limit);
}

/** The chime is on unless the copy says false; a copy without the field counts as on. */
export function chimeOn(copy: WorkingCopy): boolean {
  return (copy as Partial<WorkingCopy>).play_completion_sound !== false;
}

/** Where a slider's thumb sits, in percent of its track; values beyond the ends pin to them. */
export function sliderFill(value: number, min: number, max: number): number {
  const clamped = Math.min(Math.max(value, min), max);
  return ((clamped - min) / (max - min)) * 100;
}

/** Languages whose name, native name, code or region contains the trimmed search, any case. */
export function filterLanguages(languages: readonly Language[], search: string): readonly Language[] {
  const needle = search.trim().toLowerCase();
  if (needle === '') return languages;
  return languages.filter(
    (l) =>
      l.name.toLowerCase().includes(needle) ||
      l.nativeName.toLowerCase().includes(needle) ||
      l.code.toLowerCase().includes(needle) ||
      (l.region !== '' && l.region.toLowerCase().includes(needle)),
  );
}

/** The no-match line: the search quoted exactly as typed. */
export function noMatchText(noMatch: string, search: string, tryHint: string): string {
  return `${noMatch} "${search}". ${tryHint}`;
}

export function hardwareText(info: SystemInfo): string {
  return `${info.cpu_cores} Cores • ${info.os_name || 'System'}`;
}

/** "dark" -> "Dark Theme". */
export function themeBadgeText(theme: string): string {
  return `${theme.charAt(0).toUpperCase()}${theme.slice(1)} Theme`;
}
