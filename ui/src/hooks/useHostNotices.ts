import { useEffect } from 'react';
import { useLanguage } from '../i18n/useLanguage';
import { hostNotice, type Notice } from '../lib/notice';
import type { DownloadServiceApi } from '../services/downloadService';

/** Shows each notice the host has for the user (a failed save, a file set aside) as an error notice. */
export function useHostNotices(service: Pick<DownloadServiceApi, 'onHostNotice'>, queueNotice: (notice: Notice) => void) {
  const { t } = useLanguage();
  useEffect(
    () =>
      service.onHostNotice((kind, detail) => {
        const notice = hostNotice(kind, detail, t, Date.now());
        if (notice) queueNotice(notice);
      }),
    [service, queueNotice, t],
  );
}
