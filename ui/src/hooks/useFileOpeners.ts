import { useCallback } from 'react';
import { errorText, type Notice } from '../lib/notice';
import type { DownloadServiceApi } from '../services/downloadService';

/**
 * Opening a download's file or its folder through the service. A failure shows as an error
 * notice; a success shows nothing and polls nothing.
 */
export function useFileOpeners(service: Pick<DownloadServiceApi, 'openDownloadFile' | 'openDownloadFolder'>, showNotice: (notice: Notice) => void) {
  const openFile = useCallback(
    (id: string) => {
      service.openDownloadFile(id).catch((error: unknown) => {
        const now = Date.now();
        showNotice({ id: `err-${now}`, text: errorText(error, 'Failed to open file'), time: now, kind: 'error' });
      });
    },
    [service, showNotice],
  );

  const openFolder = useCallback(
    (id: string) => {
      service.openDownloadFolder(id).catch((error: unknown) => {
        const now = Date.now();
        showNotice({ id: `err-${now}`, text: errorText(error, 'Failed to open folder'), time: now, kind: 'error' });
      });
    },
    [service, showNotice],
  );

  return { openFile, openFolder };
}
