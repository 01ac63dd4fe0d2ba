import { useSyncExternalStore } from 'react';

// Below this window width a 3D panel beside the list would squeeze the rows until file names
// vanish, so the panel only opens over the whole row instead.
export const SIDE_PANEL_MIN_WIDTH = 1200;

const QUERY = `(min-width: ${SIDE_PANEL_MIN_WIDTH}px)`;

function subscribe(onChange: () => void): () => void {
  if (typeof window.matchMedia !== 'function') return () => {};
  const list = window.matchMedia(QUERY);
  list.addEventListener('change', onChange);
  return () => list.removeEventListener('change', onChange);
}

function snapshot(): boolean {
  // Without media queries (a test document) the window counts as wide.
  return typeof window.matchMedia !== 'function' || window.matchMedia(QUERY).matches;
}

/** Whether the window is wide enough for the 3D panel to stand beside the download list. */
export function useSidePanelFits(): boolean {
  return useSyncExternalStore(subscribe, snapshot, () => true);
}
