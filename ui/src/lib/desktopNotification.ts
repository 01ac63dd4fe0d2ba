// Desktop notifications, where the page offers them. Text only: the body is never markup.
import type { DesktopMessage } from './notice';

function api(): typeof Notification | undefined {
  return typeof window !== 'undefined' && 'Notification' in window ? window.Notification : undefined;
}

/** Asks once, at start-up, while the permission is still undecided; the answer is not awaited. */
export function requestNotificationPermission(): void {
  const N = api();
  if (!N || N.permission !== 'default') return;
  try {
    void Promise.resolve(N.requestPermission()).catch(() => {});
  } catch {
    // Some engines throw instead of rejecting; there is nothing to do either way.
  }
}

export function showDesktopNotification(message: DesktopMessage): void {
  const N = api();
  if (!N || N.permission !== 'granted') return;
  try {
    new N(message.title, { body: message.body, icon: '/favicon.svg' });
  } catch (error) {
    console.warn('Desktop notification failed:', error);
  }
}
