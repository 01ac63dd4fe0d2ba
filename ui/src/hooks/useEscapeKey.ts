import { useEffect, useRef } from 'react';

/** Calls `onEscape` on an Escape key pressed anywhere in the window, while `active` is true. */
export function useEscapeKey(active: boolean, onEscape: () => void) {
  // The latest callback, so that a new function each render neither re-adds the listener nor goes stale.
  const latest = useRef(onEscape);
  useEffect(() => {
    latest.current = onEscape;
  });

  useEffect(() => {
    if (!active) return undefined;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') latest.current();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [active]);
}
