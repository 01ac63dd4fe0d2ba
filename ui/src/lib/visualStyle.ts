// The settings dialog's side of the 3D style: it reads the stored style when it opens, and on
// saving stores the chosen one and announces it to the 3D view, whose module owns the key, the
// event and the style ids.
import { DEFAULT_STYLE_ID, STYLE_CHANGED_EVENT, STYLE_STORAGE_KEY, type SceneStyle } from '../scene3d/chunkLayout';

export type VisualStyleId = SceneStyle;

export const DEFAULT_STYLE = DEFAULT_STYLE_ID;

/** The stored style text, "pod" when none is stored, or null when storage cannot be read. */
export function storedStyle(): string | null {
  try {
    return window.localStorage.getItem(STYLE_STORAGE_KEY) ?? DEFAULT_STYLE;
  } catch {
    return null;
  }
}

/** Stores the style (a storage failure is passed over) and tells every listener at once. */
export function announceStyle(style: string): void {
  try {
    window.localStorage.setItem(STYLE_STORAGE_KEY, style);
  } catch {
    // The event still carries the choice for this run.
  }
  window.dispatchEvent(new CustomEvent(STYLE_CHANGED_EVENT, { detail: style }));
}
