import { useEffect } from 'react';

/**
 * A file or link dropped anywhere outside a drop target would make the web view navigate away
 * from the page; cancelling the default of drag-over and drop on the window prevents that.
 * Drop targets handle their own events before these reach the window.
 */
export function usePageDropGuard() {
  useEffect(() => {
    const cancel = (event: DragEvent) => event.preventDefault();
    window.addEventListener('dragover', cancel);
    window.addEventListener('drop', cancel);
    return () => {
      window.removeEventListener('dragover', cancel);
      window.removeEventListener('drop', cancel);
    };
  }, []);
}
