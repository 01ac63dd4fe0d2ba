import { useCallback, useLayoutEffect, useRef, useState, type RefObject } from 'react';

/** Width the bar's children need side by side: their own widths, the gaps and the bar's padding. */
function neededWidth(bar: HTMLElement): number {
  const style = getComputedStyle(bar);
  const children = [...bar.children] as HTMLElement[];
  const gaps = (parseFloat(style.columnGap) || 0) * Math.max(0, children.length - 1);
  const padding = (parseFloat(style.paddingLeft) || 0) + (parseFloat(style.paddingRight) || 0);
  return children.reduce((sum, child) => sum + child.getBoundingClientRect().width, 0) + gaps + padding;
}

/**
 * How far a bar whose children never shrink has to give way to fit its width: 0 shows
 * everything, each step up to `steps` drops one more optional part (the bar decides which, in a
 * fixed order). The bar steps up while its children overflow it, and back down once the width
 * it needed one step lower fits again. `resetKey` (the language) starts over from 0, since the
 * widths measured for other texts no longer hold.
 */
export function useBarFit(steps: number, resetKey: string): { barRef: RefObject<HTMLElement | null>; level: number } {
  const barRef = useRef<HTMLElement | null>(null);
  const [level, setLevel] = useState(0);
  const [levelKey, setLevelKey] = useState(resetKey);
  if (levelKey !== resetKey) {
    setLevelKey(resetKey);
    setLevel(0);
  }
  // The width the bar needed at each level, as last measured there with the texts of `key`.
  const neededAt = useRef<{ key: string; widths: number[] }>({ key: resetKey, widths: [] });

  const fit = useCallback(() => {
    const bar = barRef.current;
    if (!bar) return;
    if (neededAt.current.key !== resetKey) neededAt.current = { key: resetKey, widths: [] };
    const widths = neededAt.current.widths;
    const room = bar.clientWidth;
    const needed = neededWidth(bar);
    setLevel((current) => {
      widths[current] = needed;
      if (needed > room + 0.5) return Math.min(steps, current + 1);
      const lower = widths[current - 1];
      if (current > 0 && lower !== undefined && lower <= room + 0.5) return current - 1;
      return current;
    });
  }, [steps, resetKey]);

  // Each change of level is measured again before the page is painted.
  useLayoutEffect(fit, [fit, level]);

  useLayoutEffect(() => {
    const bar = barRef.current;
    if (!bar || typeof ResizeObserver !== 'function') return;
    // The bar's own width follows the window; its children's follow their texts, figures and fonts.
    const observer = new ResizeObserver(fit);
    observer.observe(bar);
    for (const child of bar.children) observer.observe(child);
    return () => observer.disconnect();
  }, [fit]);

  return { barRef, level };
}
