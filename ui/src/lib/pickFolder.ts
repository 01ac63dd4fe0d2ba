import type { DownloadServiceApi } from '../services/downloadService';

/**
 * Asks for a folder starting at `current`, or at `fallback` when `current` is empty. Resolves to
 * the chosen folder, or null when the user cancelled or the picker failed (logged for developers).
 */
export async function pickFolder(service: Pick<DownloadServiceApi, 'selectFolder'>, current: string, fallback: string): Promise<string | null> {
  try {
    const chosen = await service.selectFolder(current !== '' ? current : fallback);
    return typeof chosen === 'string' && chosen !== '' ? chosen : null;
  } catch (error) {
    console.error('Folder picker error:', error);
    return null;
  }
}
