// The live WebGL scene of the 3D panel: one renderer, scene, camera and frame loop for the
// panel's whole life. The chunk group is rebuilt only when the download, its number of chunk
// records or the style id changes; every other record only resizes and recolours its fills.
//
// A drawn frame costs the whole window a repaint (with software GL, many milliseconds of
// processor time), so the scene is drawn only when it looks different: while it moves (turning
// by itself, or a Downloading chunk pulsing), at most 30 times a second, and once after anything
// else changed it (a record, a drag, a zoom, a resize). The decorations (particles, arrow, orbit
// rings) move with the scene and hold still while it does. Nothing is computed or drawn while the
// document is hidden.
import {
  AdditiveBlending,
  AmbientLight,
  BufferAttribute,
  BufferGeometry,
  DirectionalLight,
  FogExp2,
  GridHelper,
  Group,
  type Material,
  PerspectiveCamera,
  PointLight,
  Points,
  PointsMaterial,
  Scene,
  WebGLRenderer,
} from 'three';
import type { DownloadItem } from '../types';
import { type BuiltChunks, buildChunkGroup, clearChunkGroup, updateFills } from './chunkGroup';
import {
  arrowHeight,
  AUTO_TURN,
  buildKey,
  cameraPlacement,
  COLOURS,
  driftParticles,
  drawCost,
  fillsKey,
  frameDue,
  frameSteps,
  particlePositions,
  pulseIntensity,
  sceneStyle,
  tiltAfterDrag,
  TURN_PER_PIXEL,
  wheelZoom,
  zoomIn,
  zoomOut,
} from './chunkLayout';

export interface ChunkScene {
  /** Shows a new download record (or none) in the style with this id. */
  show(download: DownloadItem | null, styleId: string): void;
  zoomIn(): void;
  zoomOut(): void;
  setAutoRotate(on: boolean): void;
  /** Stops the loop, removes every listener and the canvas, and releases the renderer. */
  dispose(): void;
}

/** What a test page may look at; see `createChunkScene`. */
export interface ChunkSceneProbe {
  renderer: WebGLRenderer;
  camera: PerspectiveCamera;
  chunkGroup: Group;
  builds: () => number;
  frames: () => number;
  /** Whether a frame is asked for: false once the scene rests. */
  drawing: () => boolean;
}

declare global {
  interface Window {
    __DZ_SCENE_PROBE__?: (probe: ChunkSceneProbe) => void;
  }
}

const MIN_SIZE = 20;

/**
 * Sets the scene up in `area` (replacing its content) with the fog and grid colours of `theme`.
 * Throws when no WebGL renderer can be made; nothing is left behind then.
 */
export function createChunkScene(area: HTMLElement, theme: string): ChunkScene {
  const renderer = new WebGLRenderer({ antialias: true, alpha: true });
  renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
  renderer.shadowMap.enabled = true;
  const canvas = renderer.domElement;
  canvas.style.display = 'block';
  canvas.style.width = '100%';
  canvas.style.height = '100%';
  canvas.style.margin = '0 auto';
  area.replaceChildren(canvas);

  const dark = theme === 'dark';
  const scene = new Scene();
  scene.fog = new FogExp2(dark ? COLOURS.fogDark : COLOURS.fogLight, 0.02);

  const camera = new PerspectiveCamera(45, 1, 0.1, 1000);
  const size = (width: number, height: number) => {
    const placement = cameraPlacement(width, height);
    camera.aspect = placement.aspect;
    camera.position.set(0, placement.y, placement.z);
    camera.lookAt(0, 0, 0);
    camera.updateProjectionMatrix();
    renderer.setSize(width, height, false);
  };
  size(area.clientWidth || 600, area.clientHeight || 500);

  scene.add(new AmbientLight(0xffffff, 0.95));
  const key = new DirectionalLight(COLOURS.lightBlue, 2.2);
  key.position.set(12, 22, 12);
  scene.add(key);
  const rim = new DirectionalLight(COLOURS.purple, 1.8);
  rim.position.set(-12, -12, -12);
  scene.add(rim);
  scene.add(new PointLight(COLOURS.lightBlue, 3.2, 70));

  const grid = new GridHelper(32, 32, COLOURS.lightBlue, dark ? COLOURS.darkSlate : COLOURS.gridLight);
  grid.position.y = -6.5;
  scene.add(grid);

  const positions = particlePositions();
  const particleGeometry = new BufferGeometry();
  const positionAttribute = new BufferAttribute(positions, 3);
  particleGeometry.setAttribute('position', positionAttribute);
  const particles = new Points(
    particleGeometry,
    new PointsMaterial({ size: 0.25, color: COLOURS.lightBlue, transparent: true, opacity: 0.65, blending: AdditiveBlending }),
  );
  // The points drift out of the box they were created in.
  particles.frustumCulled = false;
  scene.add(particles);

  const chunkGroup = new Group();
  scene.add(chunkGroup);

  let built: BuiltChunks = { style: 'pod', fills: [], arrow: null, orbits: [] };
  let shownKey: string | null = null;
  let shownFills: string | null = null;
  let pulsing = false;
  let builds = 0;
  let frames = 0;
  let autoRotate = true;
  let dragging = false;
  let lastX = 0;
  let lastY = 0;
  let visible = !document.hidden;

  // The loop: a frame is asked for only while there is something to draw.
  const start = performance.now();
  let frame = 0;
  let lastDrawn = -Infinity;
  // Whether the last frame drawn moved the scene: the first frame after a still stretch moves
  // it by one display frame's worth, not by the whole stretch.
  let movedLast = false;
  // What the last drawn frame cost the page, known once the frame asked for right after it comes.
  let cost = 0;
  let costFrom = -Infinity;
  const moving = () => (autoRotate && !dragging) || pulsing;
  const step = (now: number) => {
    frame = 0;
    if (!visible) return;
    if (costFrom > -Infinity) cost = drawCost(now - costFrom);
    costFrom = -Infinity;
    const elapsed = now - lastDrawn;
    if (!frameDue(elapsed, cost)) {
      frame = requestAnimationFrame(step);
      return;
    }
    const move = moving();
    if (move) {
      const steps = movedLast ? frameSteps(elapsed) : 1;
      const t = (now - start) / 1000;
      driftParticles(positions, t, steps);
      positionAttribute.needsUpdate = true;
      if (autoRotate && !dragging) chunkGroup.rotation.y += AUTO_TURN * steps;
      if (built.arrow) built.arrow.position.y = arrowHeight(t);
      for (const orbit of built.orbits) orbit.ring.rotation.z += orbit.spin * steps;
      for (const record of built.fills) {
        if (record.status === 'Downloading') record.fill.material.emissiveIntensity = pulseIntensity(t, record.position);
      }
    }
    renderer.render(scene, camera);
    frames += 1;
    lastDrawn = now;
    movedLast = move;
    if (moving()) {
      costFrom = now;
      frame = requestAnimationFrame(step);
    }
  };
  const redraw = () => {
    if (frame === 0 && visible) frame = requestAnimationFrame(step);
  };
  const keepDrawing = () => {
    if (moving()) redraw();
  };

  const onPointerDown = (event: PointerEvent) => {
    dragging = true;
    lastX = event.clientX;
    lastY = event.clientY;
  };
  const onPointerMove = (event: PointerEvent) => {
    if (!dragging) return;
    chunkGroup.rotation.y += TURN_PER_PIXEL * (event.clientX - lastX);
    chunkGroup.rotation.x = tiltAfterDrag(chunkGroup.rotation.x, event.clientY - lastY);
    lastX = event.clientX;
    lastY = event.clientY;
    redraw();
  };
  const onPointerUp = () => {
    if (!dragging) return;
    dragging = false;
    keepDrawing();
  };
  const onWheel = (event: WheelEvent) => {
    camera.position.z = wheelZoom(camera.position.z, event.deltaY);
    redraw();
  };
  const onVisibility = () => {
    visible = !document.hidden;
    if (!visible && frame !== 0) {
      cancelAnimationFrame(frame);
      frame = 0;
    }
    // What changed while hidden is drawn once shown again.
    if (visible) redraw();
  };
  canvas.addEventListener('pointerdown', onPointerDown);
  canvas.addEventListener('wheel', onWheel, { passive: true });
  window.addEventListener('pointermove', onPointerMove);
  window.addEventListener('pointerup', onPointerUp);
  document.addEventListener('visibilitychange', onVisibility);

  // A size of 20 px or less is a panel on its way in or out: the last size stays.
  const observer =
    typeof ResizeObserver === 'undefined'
      ? null
      : new ResizeObserver(() => {
          const width = area.clientWidth;
          const height = area.clientHeight;
          if (width > MIN_SIZE && height > MIN_SIZE) {
            size(width, height);
            redraw();
          }
        });
  observer?.observe(area);

  redraw();

  // Only tests install this hook, to look at the live renderer.
  window.__DZ_SCENE_PROBE__?.({ renderer, camera, chunkGroup, builds: () => builds, frames: () => frames, drawing: () => frame !== 0 });

  return {
    show(download, styleId) {
      const chunks = download?.chunks ?? [];
      const nextKey = buildKey(download, styleId);
      const nextFills = fillsKey(chunks);
      if (nextKey !== shownKey) {
        built = buildChunkGroup(chunkGroup, chunks, sceneStyle(styleId));
        shownKey = nextKey;
        shownFills = null;
        builds += 1;
        pulsing = built.fills.some((record) => record.status === 'Downloading');
      }
      // Most polls bring the same record again: nothing to update or draw then.
      if (nextFills === shownFills) return;
      shownFills = nextFills;
      updateFills(built, chunks);
      redraw();
    },
    zoomIn() {
      camera.position.z = zoomIn(camera.position.z);
      redraw();
    },
    zoomOut() {
      camera.position.z = zoomOut(camera.position.z);
      redraw();
    },
    setAutoRotate(on) {
      autoRotate = on;
      keepDrawing();
    },
    dispose() {
      cancelAnimationFrame(frame);
      frame = 0;
      visible = false;
      observer?.disconnect();
      canvas.removeEventListener('pointerdown', onPointerDown);
      canvas.removeEventListener('wheel', onWheel);
      window.removeEventListener('pointermove', onPointerMove);
      window.removeEventListener('pointerup', onPointerUp);
      document.removeEventListener('visibilitychange', onVisibility);
      clearChunkGroup(chunkGroup);
      particleGeometry.dispose();
      (particles.material as Material).dispose();
      grid.geometry.dispose();
      for (const m of [grid.material].flat()) m.dispose();
      canvas.remove();
      renderer.dispose();
      // Browsers keep only a few WebGL contexts; hand this one back now, not at collection.
      renderer.forceContextLoss();
    },
  };
}
