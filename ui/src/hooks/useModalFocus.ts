import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import { firstField, tabbableIn } from '../lib/focusable';
import { isTopModal, pushModal } from '../lib/modalStack';

/**
 * Keeps the keyboard inside a modal card while `open` is true. On opening, the focus moves into
 * the card (its first field, else the card itself, which must take focus: tabIndex -1); Tab and
 * Shift+Tab then go round the card's controls; Escape calls `onEscape`, or nothing when it is null
 * (a confirmation); on closing, the focus goes back to the control that had it before. Only the
 * newest open card reacts to keys, so one Escape closes one dialog.
 */
export function useModalFocus(open: boolean, card: RefObject<HTMLElement | null>, onEscape: (() => void) | null) {
  // The latest callback, so that a new function each render neither re-adds the listeners nor goes stale.
  const latest = useRef(onEscape);
  useEffect(() => {
    latest.current = onEscape;
  });

  // A layout effect: the focus is inside before the first frame with the card is drawn.
  useLayoutEffect(() => {
    const root = card.current;
    if (!open || !root) return undefined;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const layer = {};
    const pop = pushModal(layer);
    if (!root.contains(document.activeElement)) (firstField(root) ?? root).focus();

    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || !isTopModal(layer)) return;
      if (event.key === 'Escape') {
        // Claimed even when nothing closes, so that no dialog or page behind reacts to it.
        event.preventDefault();
        latest.current?.();
      } else if (isTab(event)) {
        cycle(root, event);
      }
    };
    // Focus that lands behind the card some other way (a click on the notice, a script) returns.
    const onFocusIn = (event: FocusEvent) => {
      if (!isTopModal(layer) || (event.target instanceof Node && root.contains(event.target))) return;
      (tabbableIn(root)[0] ?? root).focus();
    };
    window.addEventListener('keydown', onKeyDown);
    document.addEventListener('focusin', onFocusIn);
    return () => {
      window.removeEventListener('keydown', onKeyDown);
      document.removeEventListener('focusin', onFocusIn);
      pop();
      // The card is gone by now, and its focused control with it; focus that moved on elsewhere stays.
      const active = document.activeElement;
      if (opener?.isConnected && (!active || active === document.body || root.contains(active))) opener.focus();
    };
  }, [open, card]);
}

// WebKitGTK reports Shift+Tab's key as "Unidentified" (the keyboard sends ISO_Left_Tab); the
// physical key still says Tab.
function isTab(event: KeyboardEvent): boolean {
  return event.key === 'Tab' || event.code === 'Tab';
}

/** Moves the focus from the card's last control to its first on Tab, and the other way on Shift+Tab. */
function cycle(root: HTMLElement, event: KeyboardEvent) {
  const controls = tabbableIn(root);
  const first = controls[0];
  const last = controls[controls.length - 1];
  const active = document.activeElement;
  if (!first || !last) {
    event.preventDefault();
    root.focus();
    return;
  }
  // From the card itself the browser's own Tab reaches its first control, and only the browser's
  // own move shows WebKit's focus ring when the focus was put on the card after a click.
  if (active === root && !event.shiftKey) return;
  const outside = !(active instanceof Node) || !root.contains(active) || active === root;
  if (event.shiftKey && (outside || active === first)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (outside || active === last)) {
    event.preventDefault();
    first.focus();
  }
}
