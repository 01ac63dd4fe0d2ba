import { lazy, Suspense, useCallback, useMemo, useState, type ReactNode } from 'react';
import bgWaves from '../assets/bg-aero-waves.png';
import { useCompletionAnnouncer } from '../hooks/useCompletionAnnouncer';
import { useDownloadPolling } from '../hooks/useDownloadPolling';
import { DROP_RING, useDropLink } from '../hooks/useDropLink';
import { useFileOpeners } from '../hooks/useFileOpeners';
import { useHostNotices } from '../hooks/useHostNotices';
import { useNotice } from '../hooks/useNotice';
import { usePageDropGuard } from '../hooks/usePageDropGuard';
import { useStartupFolder } from '../hooks/useStartupFolder';
import { useTheme } from '../hooks/useTheme';
import { useViewPanel } from '../hooks/useViewPanel';
import type { TextKey } from '../i18n/tableKeys';
import { useLanguage } from '../i18n/useLanguage';
import { hasCancellable, hasCompleted, selectedDownload, shownList, tabCounts, type TabId } from '../lib/downloadView';
import type { DownloadServiceApi } from '../services/downloadService';
import type { AddDownloadRequest, DownloadItem, ReorderDirection } from '../types';
import { BulkConfirmations, NOT_ASKING, type BulkAsking } from './AppConfirmations';
import { CLOSED_DIALOGS, DialogLayer, type DialogState } from './DialogLayer';
import { DownloadList } from './DownloadList';
import type { DownloadListCallbacks } from './listCallbacks';
import { NoticeCard } from './NoticeCard';
import { Sidebar } from './Sidebar';
import { TopBar } from './TopBar';

// The 3D view brings three.js, the largest part of the script: it loads beside the first paint of
// the page rather than before it.
const Visualizer3D = lazy(() => import('./Visualizer3D').then((module) => ({ default: module.Visualizer3D })));

/** The whole window: the wave picture, darkened in the dark theme, under everything else. */
function PageShell({ theme, isDark, children }: { theme: string; isDark: boolean; children: ReactNode }) {
  return (
    <div
      className="relative flex h-screen w-screen flex-col overflow-hidden font-sans select-none text-slate-800 dark:text-slate-100"
      style={{ backgroundImage: `url(${bgWaves})`, backgroundSize: 'cover', backgroundPosition: 'center', backgroundRepeat: 'no-repeat' }}
      data-theme={theme}
    >
      {isDark && <div className="pointer-events-none absolute inset-0 bg-slate-950/85" />}
      {children}
    </div>
  );
}

/** The list and the 3D panel: side by side, or one of them over the whole row. */
function Panels({
  panel,
  isDark,
  theme,
  list,
  listDrop,
  selected,
  onDropUrl,
}: {
  panel: ReturnType<typeof useViewPanel>;
  isDark: boolean;
  theme: string;
  list: ReactNode;
  listDrop: ReturnType<typeof useDropLink>;
  selected: DownloadItem | null;
  onDropUrl: (url: string) => void;
}) {
  const { panelShown, panelFull } = panel;
  return (
    <>
      {!(panelShown && panelFull) && (
        // Without the 3D panel on screen the list is the drop target for links in its place.
        <section
          className={`min-w-0 flex-1 overflow-hidden rounded-[28px] transition-shadow ${isDark ? 'aero-card-dark' : 'aero-card-white'} ${
            !panelShown && listDrop.highlight ? DROP_RING : ''
          }`}
          data-testid="list-panel"
          {...(panelShown ? {} : listDrop.dropHandlers)}
        >
          {list}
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
              onClose={panel.hide3D}
              onToggleFullscreen={panel.toggleFullscreen}
              onDropUrl={onDropUrl}
            />
          </Suspense>
        </section>
      )}
    </>
  );
}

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

  const announce = useCompletionAnnouncer(showNotice);
  const { downloads, listed, stats, selectedId, setSelectedId, poll } = useDownloadPolling(service, announce);

  const [activeTab, setActiveTab] = useState<TabId>('all');
  const [search, setSearch] = useState('');
  const panel = useViewPanel();
  const { open3D, reveal3D } = panel;
  const [dialogs, setDialogs] = useState<DialogState>(CLOSED_DIALOGS);
  const [asking, setAsking] = useState<BulkAsking>(NOT_ASKING);

  // No counts before the first answer: zeros would say the saved list is gone.
  const counts = useMemo(() => (listed ? tabCounts(downloads) : null), [listed, downloads]);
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
    (key: TextKey, fallback: string) => {
      const now = Date.now();
      showNotice({ id: `info-${now}`, text: t(key, fallback), time: now, kind: 'information' });
    },
    [showNotice, t],
  );

  const { openFile, openFolder } = useFileOpeners(service, showNotice);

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
        reveal3D();
        return poll();
      });
    },
    [service, poll, setSelectedId, reveal3D],
  );

  return (
    <PageShell theme={theme} isDark={isDark}>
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
              ? setAsking((a) => ({ ...a, cancelAll: true }))
              : info('noActiveOrQueued', 'There are no active or queued downloads to cancel.')
          }
          onRequestClearCompleted={() =>
            hasCompleted(downloads) ? setAsking((a) => ({ ...a, clearCompleted: true })) : info('noCompletedDownloads', 'There are no completed downloads in the list.')
          }
          onToggle3D={() => (panel.panelShown ? panel.hide3D() : open3D())}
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

          <Panels
            panel={panel}
            isDark={isDark}
            theme={theme}
            list={<DownloadList items={shown} listed={listed} selectedId={selectedId} callbacks={listCallbacks} />}
            listDrop={listDrop}
            selected={selected}
            onDropUrl={(url) => openDialogs({ add: { open: true, initialUrl: url } })}
          />
        </main>
      </div>

      {notice && (
        <NoticeCard notice={notice} onOpenFile={openFile} onOpenFolder={openFolder} onClose={dismissNotice} />
      )}

      <BulkConfirmations
        asking={asking}
        onClose={(which) => setAsking((a) => ({ ...a, [which]: false }))}
        onClearCompleted={() => thenPoll(() => service.clearCompleted())}
        onCancelAll={(deleteFiles) => thenPoll(() => service.cancelAll(deleteFiles))}
      />

      <DialogLayer
        service={service}
        state={dialogs}
        defaultFolder={defaultFolder}
        theme={theme}
        onChange={openDialogs}
        onAdd={addDownload}
        onAddBatch={(items) => thenPoll(() => service.addBatchDownloads(items))}
        onSaveSchedule={(id, epochMillis) => thenPoll(() => service.scheduleDownload(id, epochMillis))}
        onSettingsSaved={() => void poll()}
      />
    </PageShell>
  );
}
