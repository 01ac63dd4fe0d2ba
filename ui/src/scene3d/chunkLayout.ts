// The numbers of the 3D chunk view, apart from three.js: which style an id builds, how full a
// chunk is, where each chunk's fill stands and how big it is, its colours, the camera's distance
// and the limits of zoom and tilt. The scene module turns these into meshes.
import type { ChunkInfo, ChunkStatus } from '../types';

export type SceneStyle = 'pod' | 'cylinder' | 'matrix' | 'ring' | 'tower';

export const STYLE_STORAGE_KEY = 'qivo_3d_style';
export const STYLE_CHANGED_EVENT = 'qivo_3d_style_changed';
export const DEFAULT_STYLE_ID = 'pod';

/** Any id other than the first four builds the tower. */
export function sceneStyle(id: string): SceneStyle {
  return id === 'pod' || id === 'cylinder' || id === 'matrix' || id === 'ring' ? id : 'tower';
}

/** The overlay's name of a style id: the id itself with a capital first letter, then " 3D". */
export function styleLabel(id: string): string {
  return `${id.charAt(0).toUpperCase()}${id.slice(1)} 3D`;
}

/** The stored style id; "pod" when the key is missing, empty or storage cannot be read. */
export function readStoredStyle(storage: () => Pick<Storage, 'getItem'> = () => window.localStorage): string {
  try {
    const value = storage().getItem(STYLE_STORAGE_KEY);
    return value ? value : DEFAULT_STYLE_ID;
  } catch {
    return DEFAULT_STYLE_ID;
  }
}

const LOWER_BOUNDS: Record<SceneStyle, number> = { pod: 0.04, cylinder: 0.02, matrix: 0.05, ring: 0.04, tower: 0.04 };

/** How much of the chunk has arrived, kept within the style's lower bound and 1. */
export function chunkFraction(chunk: Pick<ChunkInfo, 'start_byte' | 'end_byte' | 'current_byte'>, style: SceneStyle): number {
  const done = Math.max(0, chunk.current_byte - chunk.start_byte);
  const span = Math.max(1, chunk.end_byte - chunk.start_byte);
  return Math.min(1, Math.max(LOWER_BOUNDS[style], done / span));
}

/** A chunk this far along shows green whatever its status says. */
export function looksComplete(status: ChunkStatus, fraction: number): boolean {
  return status === 'Completed' || fraction >= 0.999;
}

export const COLOURS = {
  fogDark: 0x070a12,
  fogLight: 0xf0f9ff,
  lightBlue: 0x38bdf8,
  purple: 0xa855f7,
  darkSlate: 0x1e293b,
  gridLight: 0xbae6fd,
  slate: 0x334155,
  chrome: 0xf1f5f9,
  strut: 0xe2e8f0,
  deepSky: 0x0284c7,
  darkerSky: 0x0369a1,
  paleCyan: 0x67e8f9,
  green: 0x10b981,
  greenGlow: 0x059669,
  cyan: 0x06b6d4,
  cyanGlow: 0x0891b2,
  rose: 0xf43f5e,
  roseGlow: 0xe11d48,
  violet: 0x8b5cf6,
  violetGlow: 0x7c3aed,
  coreGlow: 0x6d28d9,
  black: 0x000000,
} as const;

export interface FillLook {
  color: number;
  emissive: number;
  intensity: number;
}

const GREEN = { color: COLOURS.green, emissive: COLOURS.greenGlow };
const CYAN = { color: COLOURS.cyan, emissive: COLOURS.cyanGlow };
const ROSE = { color: COLOURS.rose, emissive: COLOURS.roseGlow };
const VIOLET = { color: COLOURS.violet, emissive: COLOURS.violetGlow };

/** A fill's colours when it is built. */
export function fillLook(style: SceneStyle, status: ChunkStatus, fraction: number): FillLook {
  const done = looksComplete(status, fraction);
  switch (style) {
    case 'pod':
      // The pod knows no idle colour: anything not running or failed is green.
      return { ...(status === 'Failed' ? ROSE : status === 'Downloading' ? CYAN : GREEN), intensity: 0.9 };
    case 'cylinder':
      if (done) return { ...GREEN, intensity: 0.7 };
      if (status === 'Downloading') return { ...CYAN, intensity: 0.8 };
      if (status === 'Failed') return { ...ROSE, intensity: 0.9 };
      return { color: COLOURS.slate, emissive: COLOURS.black, intensity: 0.2 };
    case 'matrix':
      if (done) return { ...GREEN, intensity: 0.7 };
      if (status === 'Downloading') return { ...CYAN, intensity: 0.7 };
      return { color: COLOURS.darkSlate, emissive: COLOURS.black, intensity: 0.7 };
    case 'ring':
      if (done) return { ...GREEN, intensity: 0.8 };
      if (status === 'Downloading') return { ...VIOLET, intensity: 0.9 };
      return { color: COLOURS.slate, emissive: COLOURS.black, intensity: 0.3 };
    case 'tower':
      if (done) return { ...GREEN, intensity: 0.8 };
      if (status === 'Downloading') return { ...CYAN, intensity: 0.85 };
      return { color: COLOURS.darkSlate, emissive: COLOURS.black, intensity: 0.2 };
  }
}

/** The progress update's only colour change between builds. */
export const COMPLETE_LOOK = GREEN;

// ---- Pod: bars standing on a circle inside the capsule.

export const POD = {
  height: 5.8,
  bottomRadius: 3.8,
  topRadius: 4.4,
  barRadius: 3.8 * 0.88,
  barFullHeight: 5.8 * 0.82,
  barWidth: 0.38,
  struts: 24,
} as const;

export interface PodBar {
  x: number;
  z: number;
  height: number;
  /** Height of the bar's centre. */
  y: number;
}

export function podBar(k: number, n: number, fraction: number): PodBar {
  const angle = (k * 2 * Math.PI) / n;
  const height = POD.barFullHeight * fraction;
  return {
    x: POD.barRadius * Math.cos(angle),
    z: POD.barRadius * Math.sin(angle),
    height,
    y: -POD.height / 2 + 0.3 + height / 2,
  };
}

// ---- Cylinder: sectors of a turbine, each filling upwards from the shell's floor.

export const CYLINDER = { radius: 5.2, fillRadius: 5, height: 6.5, gap: 0.06 } as const;

export interface Sector {
  thetaStart: number;
  thetaLength: number;
}

export function cylinderSector(k: number, n: number): Sector {
  const step = (2 * Math.PI) / n;
  return { thetaStart: k * step + CYLINDER.gap / 2, thetaLength: step - CYLINDER.gap };
}

export function cylinderFill(fraction: number): { height: number; y: number } {
  const height = CYLINDER.height * fraction;
  return { height, y: -CYLINDER.height / 2 + height / 2 };
}

// ---- Matrix: a square-ish grid of voxels.

export const MATRIX = { pitch: 2.8, floorY: -2, frameHeight: 4, fillSide: 1.8 } as const;

export function matrixGrid(n: number): { columns: number; rows: number } {
  const columns = Math.ceil(Math.sqrt(n));
  return { columns, rows: Math.ceil(n / columns) };
}

export function matrixCell(k: number, n: number): { x: number; z: number } {
  const { columns, rows } = matrixGrid(n);
  const row = Math.floor(k / columns);
  const column = k % columns;
  return {
    x: column * MATRIX.pitch - (columns - 1) * (MATRIX.pitch / 2),
    z: row * MATRIX.pitch - (rows - 1) * (MATRIX.pitch / 2),
  };
}

export function matrixFill(fraction: number): { height: number; y: number } {
  const height = MATRIX.frameHeight * fraction;
  return { height, y: height / 2 };
}

// ---- Ring: arcs on a horizontal circle.

export const RING = { radius: 6.2, gap: 0.08, minArc: 0.02 } as const;

export interface RingArcs {
  start: number;
  shellArc: number;
  fillArc: number;
}

export function ringArcs(k: number, n: number, fraction: number): RingArcs {
  const step = (2 * Math.PI) / n;
  const shellArc = step - RING.gap;
  return { start: k * step + RING.gap / 2, shellArc, fillArc: Math.max(RING.minArc, shellArc * fraction) };
}

// ---- Tower: hexagonal floors stacked upwards, chunk 0 at the bottom.

export const TOWER = { floorRadius: 3.6, gap: 0.15, maxFloor: 1.1, fillRadius: 3.4, minFillRadius: 0.35 } as const;

export function towerFloors(n: number): { floorHeight: number; totalHeight: number } {
  const floorHeight = Math.min(TOWER.maxFloor, 7.5 / n);
  return { floorHeight, totalHeight: n * (floorHeight + TOWER.gap) };
}

/** Height of chunk k's floor centre. */
export function towerFloorY(k: number, n: number): number {
  const { floorHeight, totalHeight } = towerFloors(n);
  return -totalHeight / 2 + k * (floorHeight + TOWER.gap) + floorHeight / 2;
}

export function towerFillRadius(fraction: number): number {
  return Math.max(TOWER.minFillRadius, TOWER.fillRadius * Math.sqrt(fraction));
}

// ---- Camera, zoom and tilt.

export const ZOOM = { min: 16, max: 50, step: 4, wheel: 0.02 } as const;

/** Where the camera stands for a canvas of w × h: (0, 0.4·d, d), looking at the origin. */
export function cameraPlacement(width: number, height: number): { aspect: number; y: number; z: number } {
  const aspect = width / height;
  const d = Math.max(28, 23.5 / Math.min(1, aspect));
  return { aspect, y: 0.4 * d, z: d };
}

export function zoomIn(z: number): number {
  return Math.max(ZOOM.min, z - ZOOM.step);
}

export function zoomOut(z: number): number {
  return Math.min(ZOOM.max, z + ZOOM.step);
}

export function wheelZoom(z: number, deltaY: number): number {
  return Math.min(ZOOM.max, Math.max(ZOOM.min, z + ZOOM.wheel * deltaY));
}

export const TURN_PER_PIXEL = 0.008;
export const AUTO_TURN = 0.006;

/** The chunk group's tilt about x after a vertical drag of dy pixels. */
export function tiltAfterDrag(tilt: number, dy: number): number {
  return Math.min(Math.PI / 4, Math.max(-Math.PI / 4, tilt + TURN_PER_PIXEL * dy));
}

// ---- Animation.

export const PARTICLE_COUNT = 350;

/** 350 points in one flat list of coordinates. */
export function particlePositions(random: () => number = Math.random): Float32Array {
  const positions = new Float32Array(PARTICLE_COUNT * 3);
  for (let p = 0; p < PARTICLE_COUNT; p += 1) {
    positions[p * 3] = (random() - 0.5) * 35;
    positions[p * 3 + 1] = random() * 20 - 4;
    positions[p * 3 + 2] = (random() - 0.5) * 35;
  }
  return positions;
}

/**
 * Lets every point drift up and down in place, by as much as `steps` display frames move it; a
 * point above 15 starts again at −4.
 */
export function driftParticles(positions: Float32Array, t: number, steps = 1): void {
  for (let i = 1; i < positions.length; i += 3) {
    const y = positions[i]! + Math.sin(2 * t + i) * 0.02 * steps;
    positions[i] = y > 15 ? -4 : y;
  }
}

/** Emissive intensity of a Downloading fill at position k, t seconds into the loop. */
export function pulseIntensity(t: number, k: number): number {
  return 0.6 + (0.8 * (Math.sin(5 * t + k) + 1)) / 2;
}

export function arrowHeight(t: number): number {
  return 4 + 0.45 * Math.sin(3 * t);
}

// The per-frame movements (turning, drift, orbit spin) are paced for a 60 Hz display. The scene is
// drawn at most 30 times a second, and a drawn frame moves by the display frames that passed, so
// the motion keeps its speed; after a long gap (a slow machine, a stall) it moves at most 4.
export const DISPLAY_FRAME_MS = 1000 / 60;
export const MIN_FRAME_MS = 1000 / 30;
const MAX_STEPS = 4;

/** How many display frames' worth of movement a frame drawn `elapsedMs` after the last one gets. */
export function frameSteps(elapsedMs: number): number {
  return Math.min(MAX_STEPS, Math.max(0, elapsedMs / DISPLAY_FRAME_MS));
}

/**
 * Whether a frame may be drawn `elapsedMs` after the last one (a little early is allowed).
 * `drawCostMs` is how long the last drawn frame held the page: where drawing is slow (a software
 * renderer, a busy machine) the page rests at least as long as it drew, so typing and clicks are
 * answered while the scene turns.
 */
export function frameDue(elapsedMs: number, drawCostMs = 0): boolean {
  return elapsedMs >= Math.max(MIN_FRAME_MS - 4, 2 * drawCostMs);
}

/**
 * How long a drawn frame held the page, from the gap between its frame and the next one asked
 * for at once: what exceeds one display frame.
 */
export function drawCost(gapMs: number): number {
  return Math.max(0, gapMs - DISPLAY_FRAME_MS);
}

/** What a progress update looks at: when it is unchanged, the fills look as they did. */
export function fillsKey(chunks: readonly { status: string; start_byte: number; end_byte: number; current_byte: number }[]): string {
  return chunks.map((c) => `${c.status}:${c.start_byte}:${c.end_byte}:${c.current_byte}`).join('|');
}

/** What a change must touch to need a rebuild rather than a progress update. */
export function buildKey(download: { id: string; chunks: unknown[] } | null, styleId: string): string {
  return JSON.stringify([download?.id ?? null, download?.chunks.length ?? 0, styleId]);
}
