import { useEffect, useState } from 'react';
import { readStoredStyle, STYLE_CHANGED_EVENT } from '../scene3d/chunkLayout';

/**
 * The 3D style id: read from local storage when the panel is made, and again whenever the
 * settings dialog announces a change or another page changes storage. Never written here.
 */
export function useSceneStyle(): string {
  const [styleId, setStyleId] = useState(() => readStoredStyle());
  useEffect(() => {
    const reread = () => setStyleId(readStoredStyle());
    window.addEventListener(STYLE_CHANGED_EVENT, reread);
    window.addEventListener('storage', reread);
    return () => {
      window.removeEventListener(STYLE_CHANGED_EVENT, reread);
      window.removeEventListener('storage', reread);
    };
  }, []);
  return styleId;
}
