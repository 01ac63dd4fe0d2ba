import { lazy, Suspense, useCallback, useMemo, useState } from 'react';
import bgWaves from '../assets/bg-aero-waves.png';
import { useDownloadPolling } from '../hooks/useDownloadPolling';
import { DROP_RING, useDropLink } from '../hooks/useDropLink';
import { useHostNotices } from '../hooks/useHostNotices';
import { useNotice } from '../hooks/useNotice';
import { usePageDropGuard } from '../hooks/usePageDropGuard';
import { useSidePanelFits } from '../hooks/useSidePanelFits';
import { useStartupFolder } from '../hooks/useStartupFolder';
import { useTheme } from '../hooks/useTheme';
import { useLanguage } from '../i18n/useLanguage';
import { playCompletionChime } from '../lib/chime';
import { showDesktopNotification } from '../lib/desktopNotification';
import { hasCancellable, hasCompleted, selectedDownload, shownList, tabCounts, type TabId } from '../lib/downloadView';
import { completionAnnouncement, errorText } from '../lib/notice';
import type { CompletionOutcome } from '../lib/poll';
import type { DownloadServiceApi } from '../services/downloadService';
import type { AddDownloadRequest, DownloadItem, ReorderDirection } from '../types';
import { CancelAllConfirm, ClearCompletedConfirm } from './AppConfirmations';
import { CLOSED_DIALOGS, DialogLayer, type DialogState } from './DialogLayer';
import { DownloadList } from './DownloadList';
import type { DownloadListCallbacks } from './listCallbacks';
import { NoticeCard } from './NoticeCard';
import { Sidebar } from './Sidebar';
import { TopBar } from './TopBar';

// The 3D view brings three.js, the largest part of the script: it loads beside the first paint of
// the page rather than before it.
const Visualizer3D = lazy(() => import('./Visualizer3D').then((module) => ({ default: module.Visualizer3D })));

/**
 * The page's root view: owns the shared state, polls the native side and lays out the panels.
 * `service` is the one way every view below reaches the native side; the dialogs get it from here.
 */
export function App({ service }: { service: DownloadServiceApi }) {
  const { t } = useLanguage();
  const { theme, isDark, toggleTheme } = useTheme();
  const { notice, showNotice, queueNotice, dismissNotice } = useNotice();
  useHostNotices(service, queueNotice);
  const defaultFolder = useStartupFolder(service);
  usePageDropGuard();

  const announce = useCallback(
    (outcome: CompletionOutcome) => {
      if (outcome.playChime) playCompletionChime();
      if (!outcome.showNotice) return;
      const announcement = completionAnnouncement(outcome.newlyCompleted, Date.now());
      if (!announcement) return;
      showNotice(announcement.notice);
      showDesktopNotification(announcement.desktop);
    },
    [showNotice],
  );
  const { downloads, stats, selectedId, setSelectedId, poll } = useDownloadPolling(service, announce);

  const [activeTab, setActiveTab] = useState<TabId>('all');
  const [search, setSearch] = useState('');
  const [show3D, setShow3D] = useState(true);
  const [fullscreen3D, setFullscreen3D] = useState(false);
  const sidePanelFits = useSidePanelFits();
  // In a narrow window the panel shows only over the whole row, never beside the list: opening it
  // there covers the list until the window is wide enough again, which takes the cover away.
  const [coversList, setCoversList] = useState(false);
  const [wideBefore, setWideBefore] = useState(sidePanelFits);
  if (wideBefore !== sidePanelFits) {
    setWideBefore(sidePanelFits);
    if (sidePanelFits) setCoversList(false);
  }
  const panelFull = fullscreen3D || (coversList && !sidePanelFits);
  const panelShown = show3D && (panelFull || sidePanelFits);
  const [dialogs, setDialogs] = useState<DialogState>(CLOSED_DIALOGS);
  const [confirmClear, setConfirmClear] = useState(false);
  const [confirmCancelAll, setConfirmCancelAll] = useState(false);

  const counts = useMemo(() => tabCounts(downloads), [downloads]);
  const shown = useMemo(() => shownList(downloads, activeTab, search), [downloads, activeTab, search]);
  const selected = useMemo(() => selectedDownload(downloads, selectedId), [downloads, selectedId]);

  const openDialogs = useCallback((change: Partial<DialogState>) => setDialogs((d) => ({ ...d, ...change })), []);
  const listDrop = useDropLink((url) => openDialogs({ add: { open: true, initialUrl: url } }));

  // Every action but opening a file or folder polls as soon as it is done. A failed action is
  // left uncaught: the next periodic poll shows the real state.
  const thenPoll = useCallback(
    (action: () => Promise<unknown>) => {
      void action().then(() => poll());
    },
    [poll],
  );

  const info = useCallback(
    (key: string, fallback: string) => {
      const now = Date.now();
      showNotice({ id: `info-${now}`, text: t(key, fallback), time: now, kind: 'information' });
    },
    [showNotice, t],
  );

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

  const open3D = useCallback(() => {
    setShow3D(true);
    if (!sidePanelFits) setCoversList(true);
  }, [sidePanelFits]);

  const listCallbacks: DownloadListCallbacks = useMemo(
    () => ({
      onSelect: (item: DownloadItem) => setSelectedId(item.id),
      onPause: (id: string) => thenPoll(() => service.pauseDownload(id)),
      onResume: (id: string) => thenPoll(() => service.resumeDownload(id)),
      onCancel: (id: string, deleteFile: boolean) => thenPoll(() => service.cancelDownload(id, deleteFile)),
      onOpenFile: openFile,
      onOpenFolder: openFolder,
      onInspect: (item: DownloadItem) => {
        setSelectedId(item.id);
        open3D();
      },
      onOpenSchedule: (item: DownloadItem) => openDialogs({ scheduleFor: item }),
      onOpenDetails: (item: DownloadItem) => openDialogs({ detailsFor: item }),
      onReorder: (id: string, direction: ReorderDirection) => thenPoll(() => service.reorderQueue(id, direction)),
    }),
    [service, thenPoll, openFile, openFolder, openDialogs, setSelectedId, open3D],
  );

  const addDownload = useCallback(
    (request: AddDownloadRequest) => {
      void service.addDownload(request).then((item) => {
        setSelectedId(item.id);
        setShow3D(true);
        return poll();
      });
    },
    [service, poll, setSelectedId],
  );

  const hide3D = () => {
    setShow3D(false);
    setFullscreen3D(false);
    setCoversList(false);
  };
  const toggleFullscreen = () => {
    if (panelFull) {
      setFullscreen3D(false);
      setCoversList(false);
    } else {
      setFullscreen3D(true);
    }
  };

  return (
    <div
      className="relative flex h-screen w-screen flex-col overflow-hidden font-sans select-none text-slate-800 dark:text-slate-100"
      style={{ backgroundImage: `url(${bgWaves})`, backgroundSize: 'cover', backgroundPosition: 'center', backgroundRepeat: 'no-repeat' }}
      data-theme={theme}
    >
      {isDark && <div className="pointer-events-none absolute inset-0 bg-slate-950/85" />}

      <div className="relative flex min-h-0 flex-1 flex-col">
        <TopBar
          search={search}
          onSearch={setSearch}
          stats={stats}
          onOpenAdd={() => openDialogs({ add: { open: true, initialUrl: '' } })}
          onOpenImport={() => openDialogs({ importOpen: true })}
          onResumeAll={() => thenPoll(() => service.resumeAll())}
          onPauseAll={() => thenPoll(() => service.pauseAll())}
          onRequestCancelAll={() =>
            hasCancellable(downloads)
              ? setConfirmCancelAll(true)
              : info('noActiveOrQueued', 'There are no active or queued downloads to cancel.')
          }
          onRequestClearCompleted={() =>
            hasCompleted(downloads) ? setConfirmClear(true) : info('noCompletedDownloads', 'There are no completed downloads in the list.')
          }
          onToggle3D={() => (panelShown ? hide3D() : open3D())}
        />

        <main className="flex min-h-0 flex-1 gap-4 px-4 pb-3.5">
          <Sidebar
            activeTab={activeTab}
            onSelectTab={setActiveTab}
            counts={counts}
            isDark={isDark}
            onOpenSettings={() => openDialogs({ settingsOpen: true })}
            onOpenAbout={() => openDialogs({ aboutOpen: true })}
            onToggleTheme={toggleTheme}
          />

          {!(panelShown && panelFull) && (
            // Without the 3D panel on screen the list is the drop target for links in its place.
            <section
              className={`min-w-0 flex-1 overflow-hidden rounded-[28px] transition-shadow ${isDark ? 'aero-card-dark' : 'aero-card-white'} ${
                !panelShown && listDrop.highlight ? DROP_RING : ''
              }`}
              data-testid="list-panel"
              {...(panelShown ? {} : listDrop.dropHandlers)}
            >
              <DownloadList items={shown} selectedId={selectedId} callbacks={listCallbacks} />
            </section>
          )}

          {panelShown && (
            <section
              data-testid="view3d-panel"
              className={`overflow-hidden rounded-[28px] border ${
                panelFull ? 'min-w-0 flex-1' : 'w-5/12 shrink-0 lg:w-[384px] xl:w-[440px]'
              } ${isDark ? 'border-slate-700/60 bg-slate-900/40' : 'border-white/50 bg-white/20 shadow-sm backdrop-blur-sm'}`}
            >
              <Suspense fallback={null}>
                <Visualizer3D
                  download={selected}
                  isFullscreen={panelFull}
                  theme={theme}
                  onClose={hide3D}
                  onToggleFullscreen={toggleFullscreen}
                  onDropUrl={(url) => openDialogs({ add: { open: true, initialUrl: url } })}
                />
              </Suspense>
            </section>
          )}
        </main>
      </div>

      {notice && (
        <NoticeCard notice={notice} onOpenFile={openFile} onOpenFolder={openFolder} onClose={dismissNotice} />
      )}

      <ClearCompletedConfirm
        isOpen={confirmClear}
        onCancel={() => setConfirmClear(false)}
        onConfirm={() => {
          setConfirmClear(false);
          thenPoll(() => service.clearCompleted());
        }}
      />
      <CancelAllConfirm
        isOpen={confirmCancelAll}
        onCancel={() => setConfirmCancelAll(false)}
        onConfirm={(deleteFiles) => {
          setConfirmCancelAll(false);
          thenPoll(() => service.cancelAll(deleteFiles));
        }}
      />

      <DialogLayer
        service={service}
        state={dialogs}
        defaultFolder={defaultFolder}
        theme={theme}
        onCloseAdd={() => openDialogs({ add: { open: false, initialUrl: '' } })}
        onCloseImport={() => openDialogs({ importOpen: false })}
        onCloseSchedule={() => openDialogs({ scheduleFor: null })}
        onCloseDetails={() => openDialogs({ detailsFor: null })}
        onCloseSettings={() => openDialogs({ settingsOpen: false })}
        onCloseAbout={() => openDialogs({ aboutOpen: false })}
        onAdd={addDownload}
        onAddBatch={(items) => thenPoll(() => service.addBatchDownloads(items))}
        onSaveSchedule={(id, epochMillis) => thenPoll(() => service.scheduleDownload(id, epochMillis))}
        onSettingsSaved={() => void poll()}
      />
    </div>
  );
}
