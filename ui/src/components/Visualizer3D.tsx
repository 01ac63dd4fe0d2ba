import { Cpu, Maximize2, Minimize2, RotateCw, X, ZoomIn, ZoomOut } from 'lucide-react';
import { type ReactNode, useEffect, useState } from 'react';
import { useChunkScene } from '../hooks/useChunkScene';
import { DROP_RING, useDropLink } from '../hooks/useDropLink';
import { useSceneStyle } from '../hooks/useSceneStyle';
import { useLanguage } from '../i18n/useLanguage';
import { formatSpeed } from '../lib/format';
import { styleLabel } from '../scene3d/chunkLayout';
import type { DownloadItem } from '../types';

export interface Visualizer3DProps {
  download: DownloadItem | null;
  onClose?: () => void;
  isFullscreen: boolean;
  onToggleFullscreen?: () => void;
  /** A link dropped on the panel opens the add dialog with it. */
  onDropUrl: (url: string) => void;
  theme: string;
}

const FROSTED = 'border border-white/60 bg-white/60 shadow-sm backdrop-blur-md dark:border-slate-700/60 dark:bg-slate-900/60';

function BarButton({ title, onClick, active, danger, children }: { title: string; onClick: () => void; active?: boolean; danger?: boolean; children: ReactNode }) {
  const tone = active
    ? 'bg-sky-500 text-white shadow-sm'
    : danger
      ? 'text-slate-600 hover:bg-rose-500 hover:text-white dark:text-slate-300'
      : 'text-slate-600 hover:bg-white/80 dark:text-slate-300 dark:hover:bg-slate-700/70';
  return (
    <button type="button" title={title} aria-label={title} aria-pressed={active} onClick={onClick} className={`flex size-8 items-center justify-center rounded-full transition-colors ${tone}`}>
      {children}
    </button>
  );
}

/** The 3D panel: the live chunk scene with its overlays, and the drop target for links. */
export function Visualizer3D({ download, onClose, isFullscreen, onToggleFullscreen, onDropUrl, theme }: Visualizer3DProps) {
  const { t } = useLanguage();
  const styleId = useSceneStyle();
  const { areaRef, sceneRef } = useChunkScene(theme);
  const [autoRotate, setAutoRotate] = useState(true);
  const { highlight, dropHandlers } = useDropLink(onDropUrl);

  // Every new record: a rebuild when the download, its chunk count or the style changed, then
  // the progress update.
  useEffect(() => {
    sceneRef.current?.show(download, styleId);
  }, [sceneRef, download, styleId]);

  const toggleAutoRotate = () => {
    sceneRef.current?.setAutoRotate(!autoRotate);
    setAutoRotate(!autoRotate);
  };

  return (
    <div
      data-testid="chunk-view"
      data-style={styleId}
      className={`relative h-full w-full overflow-hidden rounded-[1.5rem] transition-shadow ${highlight ? DROP_RING : ''}`}
      {...dropHandlers}
    >
      <div ref={areaRef} data-testid="scene-area" className="absolute inset-0 flex cursor-grab items-center justify-center active:cursor-grabbing" />

      {/* Beside the list the panel is too narrow for pill and button bar side by side: the pill
          goes under the bar, where its name and its figures keep a line each. */}
      <div
        className={`pointer-events-none absolute inset-x-4 top-4 flex gap-2 ${
          isFullscreen ? 'flex-row items-start justify-between' : 'flex-col-reverse items-end'
        }`}
      >
        <div
          className={`flex max-w-[min(260px,100%)] min-w-0 items-center gap-3 self-start rounded-2xl px-3 py-2 sm:max-w-[min(28rem,100%)] ${FROSTED}`}
          data-testid="view3d-pill"
        >
          {/* It pulses while the scene moves: over a resting scene every step would repaint the
              canvas beneath it. */}
          <div
            className={`flex size-8 shrink-0 items-center justify-center rounded-lg bg-sky-500/15 text-sky-500 ${
              autoRotate || download?.status === 'Downloading' ? 'animate-idle-pulse' : ''
            }`}
          >
            <Cpu className="size-4" />
          </div>
          <div className="min-w-0">
            <div className="truncate text-sm font-bold text-slate-800 dark:text-slate-100" data-testid="view3d-title" dir="auto">
              {download ? download.filename : t('quantumDropzone', 'Quantum Dropzone')}
            </div>
            <div className="truncate font-mono text-[10px] text-slate-500 dark:text-slate-400" data-testid="view3d-meta">
              {formatSpeed(download?.speed_bps)} • {download ? download.chunks_count : 0} {t('chunks', 'Chunks')} • {styleLabel(styleId)}
            </div>
          </div>
        </div>
        <div className={`pointer-events-auto flex shrink-0 items-center gap-1 rounded-full p-1 ${FROSTED}`}>
          <BarButton title="Toggle 3D Auto-Rotation" onClick={toggleAutoRotate} active={autoRotate}>
            <RotateCw className="size-4" />
          </BarButton>
          <BarButton title="Zoom In" onClick={() => sceneRef.current?.zoomIn()}>
            <ZoomIn className="size-4" />
          </BarButton>
          <BarButton title="Zoom Out" onClick={() => sceneRef.current?.zoomOut()}>
            <ZoomOut className="size-4" />
          </BarButton>
          {onToggleFullscreen && (
            <BarButton title={isFullscreen ? 'Exit Fullscreen' : 'Fullscreen 3D Visualizer'} onClick={onToggleFullscreen}>
              {isFullscreen ? <Minimize2 className="size-4" /> : <Maximize2 className="size-4" />}
            </BarButton>
          )}
          {onClose && (
            <BarButton title="Close 3D View" onClick={onClose} danger>
              <X className="size-4" />
            </BarButton>
          )}
        </div>
      </div>

      <div
        className={`pointer-events-none absolute bottom-5 left-1/2 flex max-w-[90%] -translate-x-1/2 items-center gap-2 rounded-full px-4 py-1.5 text-xs font-semibold whitespace-nowrap text-slate-600 dark:text-slate-300 ${FROSTED}`}
      >
        <span className="flex size-4 shrink-0 items-center justify-center rounded-full bg-sky-500 text-[10px] font-bold text-white">i</span>
        <span className="truncate">{t('dragDropLink', 'Drag & drop download link or URL list here')}</span>
      </div>
    </div>
  );
}
