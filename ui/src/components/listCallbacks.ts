import type { DownloadItem, ReorderDirection } from '../types';

/**
 * What the download list reports to the application view. The list hands the same object to every
 * row, so the list and its rows both import it from here rather than from each other.
 */
export interface DownloadListCallbacks {
  onSelect: (item: DownloadItem) => void;
  onPause: (id: string) => void;
  onResume: (id: string) => void;
  onCancel: (id: string, deleteFile: boolean) => void;
  onOpenFile: (id: string) => void;
  onOpenFolder: (id: string) => void;
  onInspect: (item: DownloadItem) => void;
  onOpenSchedule: (item: DownloadItem) => void;
  onOpenDetails: (item: DownloadItem) => void;
  onReorder: (id: string, direction: ReorderDirection) => void;
}
