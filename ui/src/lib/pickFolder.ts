/**
 * Asks for a folder starting at `current`, or at `fallback` when `current` is empty, through
 * `selectFolder` (the service's folder picker, handed in by the caller). Resolves to the chosen
 * folder, or null when the user cancelled or the picker failed (logged for developers).
 */
export async function pickFolder(selectFolder: (start: string) => Promise<unknown>, current: string, fallback: string): Promise<string | null> {
  try {
    const chosen = await selectFolder(current !== '' ? current : fallback);
    return typeof chosen === 'string' && chosen !== '' ? chosen : null;
  } catch (error) {
    console.error('Folder picker error:', error);
    return null;
  }
}
