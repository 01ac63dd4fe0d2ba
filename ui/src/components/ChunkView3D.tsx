import { Maximize2, Minimize2, X } from 'lucide-react';
import { LOGO_URL } from '../assets/icons';
import { chunkCount } from '../lib/rowView';
import type { DownloadItem } from '../types';

export interface ChunkView3DProps {
  download: DownloadItem | null;
  fullscreen: boolean;
  isDark: boolean;
  onClose: () => void;
  onToggleFullscreen: () => void;
  /** A link dropped on the view opens the add dialog with it. */
  onDroppedUrl: (url: string) => void;
}

/**
 * The contents of the 3D panel. For now a plain stand-in with the view's controls; the WebGL
 * chunk scene takes its place with the same props.
 */
export function ChunkView3D({ download, fullscreen, isDark, onClose, onToggleFullscreen }: ChunkView3DProps) {
  const control = `flex size-8 items-center justify-center rounded-full transition-colors ${
    isDark ? 'text-slate-300 hover:bg-slate-700/70' : 'text-slate-600 hover:bg-white/70'
  }`;
  return (
    <div className="relative flex h-full flex-col items-center justify-center gap-3 p-6 text-center" data-testid="chunk-view">
      <div className="absolute top-3 right-3 flex gap-1">
        <button type="button" className={control} onClick={onToggleFullscreen} aria-label={fullscreen ? 'Exit fullscreen' : 'Fullscreen'}>
          {fullscreen ? <Minimize2 className="size-4" /> : <Maximize2 className="size-4" />}
        </button>
        <button type="button" className={control} onClick={onClose} aria-label="Close">
          <X className="size-4" />
        </button>
      </div>
      <img src={LOGO_URL} alt="" className="size-20 opacity-80" />
      {download ? (
        <>
          <div className={`max-w-full truncate font-mono text-sm font-bold ${isDark ? 'text-slate-100' : 'text-slate-700'}`}>
            {download.filename}
          </div>
          <div className="text-xs text-slate-500">{chunkCount(download)} chunks</div>
        </>
      ) : null}
    </div>
  );
}
