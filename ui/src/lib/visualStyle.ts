// The style of the three-dimensional view: chosen in the settings dialog, kept in local storage
// and announced to the view with a window event whose `detail` is the style id.

export type VisualStyleId = 'pod' | 'cylinder' | 'matrix' | 'ring' | 'tower';

export const STYLE_STORAGE_KEY = 'qivo_3d_style';
export const STYLE_CHANGED_EVENT = 'qivo_3d_style_changed';
export const DEFAULT_STYLE = 'pod';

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
