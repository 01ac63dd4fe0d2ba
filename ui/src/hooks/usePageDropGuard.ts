import { useEffect } from 'react';

/**
 * A file or link dropped anywhere outside a drop target would make the web view navigate away
 * from the page. Outside drop targets the window refuses drags (no drop effect, so no drop and
 * no navigation). Drop targets handle drag-over first and mark it handled, which this leaves be.
 */
export function usePageDropGuard() {
  useEffect(() => {
    const refuse = (event: DragEvent) => {
      if (event.defaultPrevented) return;
      event.preventDefault();
      if (event.dataTransfer) event.dataTransfer.dropEffect = 'none';
    };
    const swallow = (event: DragEvent) => event.preventDefault();
    window.addEventListener('dragover', refuse);
    window.addEventListener('drop', swallow);
    return () => {
      window.removeEventListener('dragover', refuse);
      window.removeEventListener('drop', swallow);
    };
  }, []);
}
