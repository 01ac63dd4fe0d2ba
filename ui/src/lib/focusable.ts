// Which elements of a dialog's card the keyboard reaches, for the dialogs' focus handling.

const TABBABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]',
  '[contenteditable="true"]',
].join(',');

// The fields a dialog starts on: a place to type or choose, not a button or a switch.
const FIELD =
  'input:not([disabled]):not([type="hidden"]):not([type="checkbox"]):not([type="radio"]):not([type="button"]):not([type="submit"]):not([type="reset"]),select:not([disabled]),textarea:not([disabled])';

function reachable(element: HTMLElement, laidOut: boolean): boolean {
  if (element.tabIndex < 0) return false;
  if (element.closest('[hidden],[inert]')) return false;
  // A document that lays nothing out (the unit tests') has no boxes to judge by.
  return !laidOut || element.getClientRects().length > 0;
}

/** The elements inside `root` that Tab stops at, in document order. */
export function tabbableIn(root: HTMLElement): HTMLElement[] {
  const laidOut = root.getClientRects().length > 0;
  return [...root.querySelectorAll<HTMLElement>(TABBABLE)].filter((element) => reachable(element, laidOut));
}

/** The first field inside `root` that takes typing or a choice, or null when it has none. */
export function firstField(root: HTMLElement): HTMLElement | null {
  const laidOut = root.getClientRects().length > 0;
  return [...root.querySelectorAll<HTMLElement>(FIELD)].find((element) => reachable(element, laidOut)) ?? null;
}
