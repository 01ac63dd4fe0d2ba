import { useState } from 'react';

/**
 * True during the render in which `openKey` turns to a new non-null value: the dialog has just
 * opened, or what it was opened with changed while open (compared with ===, so a record handed
 * in anew counts as a change). The caller resets its state in that same render (React re-renders
 * at once), so the dialog never shows a stale frame. `openKey` is null while the dialog is closed.
 */
export function useOpening<T>(openKey: T | null): boolean {
  const [lastKey, setLastKey] = useState<T | null>(null);
  if (openKey === lastKey) return false;
  setLastKey(openKey);
  return openKey !== null;
}
