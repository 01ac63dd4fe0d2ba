import { useEffect, useRef, useState } from 'react';
import { type ChunkScene, createChunkScene } from '../scene3d/chunkScene';

/**
 * Makes the WebGL scene in the element behind `areaRef` once, with the theme in force then, and
 * releases it when the panel goes. Without WebGL the element shows "3D Acceleration Standby"
 * instead and `sceneRef` stays empty, so the camera controls do nothing.
 */
export function useChunkScene(theme: string) {
  const areaRef = useRef<HTMLDivElement>(null);
  const sceneRef = useRef<ChunkScene | null>(null);
  // A later theme change reaches the fog and grid the next time the panel is made.
  const [setupTheme] = useState(theme);

  useEffect(() => {
    const area = areaRef.current;
    if (!area) return;
    let scene: ChunkScene;
    try {
      scene = createChunkScene(area, setupTheme);
    } catch (error) {
      console.warn('WebGL Renderer initialization notice:', error);
      const notice = document.createElement('span');
      notice.textContent = '3D Acceleration Standby';
      notice.className = 'text-[12px] font-semibold text-[#64748B]';
      area.replaceChildren(notice);
      return () => notice.remove();
    }
    sceneRef.current = scene;
    return () => {
      sceneRef.current = null;
      scene.dispose();
    };
  }, [setupTheme]);

  return { areaRef, sceneRef };
}
