import { useCallback, useEffect, useState } from 'react';
import { NOTICE_MS, type Notice } from '../lib/notice';

/** The one notice on screen: a new notice replaces the current one and restarts its 6 s. */
export function useNotice() {
  const [notice, setNotice] = useState<Notice | null>(null);

  useEffect(() => {
    if (!notice) return undefined;
    const timer = setTimeout(() => setNotice(null), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice]);

  const dismissNotice = useCallback(() => setNotice(null), []);

  return { notice, showNotice: setNotice, dismissNotice };
}
