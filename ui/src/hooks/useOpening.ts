import { useState } from 'react';

/**
 * True during the render in which `openKey` turns to a new non-null value: the dialog has just
 * opened, or what it was opened with changed while open. The caller resets its form state in that
 * same render (React re-renders at once), so the form never shows a stale frame.
 * `openKey` is null while the dialog is closed.
 */
export function useOpening(openKey: string | null): boolean {
  const [lastKey, setLastKey] = useState<string | null>(null);
  if (openKey === lastKey) return false;
  setLastKey(openKey);
  return openKey !== null;
}
