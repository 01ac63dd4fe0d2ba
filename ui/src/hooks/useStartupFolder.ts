import { useEffect, useState } from 'react';
import { requestNotificationPermission } from '../lib/desktopNotification';
import type { DownloadServiceApi } from '../services/downloadService';

/**
 * Start-up requests: the default folder for the add and import dialogs (whichever of the two
 * answers arrives last wins), and the one request for notification permission.
 */
export function useStartupFolder(service: DownloadServiceApi) {
  const [defaultFolder, setDefaultFolder] = useState('');

  useEffect(() => {
    service.getDefaultSaveDir().then(
      (dir) => {
        if (dir) setDefaultFolder(dir);
      },
      () => {},
    );
    service.getSettings().then(
      (settings) => {
        if (settings?.default_save_dir) setDefaultFolder(settings.default_save_dir);
      },
      () => {},
    );
    requestNotificationPermission();
  }, [service]);

  return defaultFolder;
}
