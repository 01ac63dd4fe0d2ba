import { describe, expect, it } from 'vitest';
import type { ChunkInfo } from '../types';
import { makeChunk } from '../test/fixtures';
import {
  buildKey,
  cameraPlacement,
  chunkFraction,
  COLOURS,
  driftParticles,
  fillsKey,
  drawCost,
  frameDue,
  frameSteps,
  fillLook,
  matrixCell,
  matrixGrid,
  podBar,
  readStoredStyle,
  ringArcs,
  sceneStyle,
  styleLabel,
  tiltAfterDrag,
  towerFillRadius,
  towerFloors,
  towerFloorY,
  wheelZoom,
  zoomIn,
  zoomOut,
} from './chunkLayout';

const span = (start: number, end: number, current: number) => ({ start_byte: start, end_byte: end, current_byte: current });

describe('style ids', () => {
  it.each([
    ['pod', 'pod', 'Pod 3D'],
    ['cylinder', 'cylinder', 'Cylinder 3D'],
    ['matrix', 'matrix', 'Matrix 3D'],
    ['ring', 'ring', 'Ring 3D'],
    ['tower', 'tower', 'Tower 3D'],
    ['foo', 'tower', 'Foo 3D'],
    ['Pod', 'tower', 'Pod 3D'],
  ])('%s builds %s and reads "%s"', (id, style, label) => {
    expect(sceneStyle(id)).toBe(style);
    expect(styleLabel(id)).toBe(label);
  });

  it.each([
    ['missing', null, 'pod'],
    ['empty', '', 'pod'],
    ['stored', 'ring', 'ring'],
    ['unknown', 'foo', 'foo'],
  ])('a %s stored value reads as %s', (_, stored, expected) => {
    expect(readStoredStyle(() => ({ getItem: () => stored }))).toBe(expected);
  });

  it('reads "pod" when storage cannot be read', () => {
    const broken = () => {
      throw new DOMException('denied', 'SecurityError');
    };
    expect(readStoredStyle(broken)).toBe('pod');
    expect(readStoredStyle(() => ({ getItem: broken }))).toBe('pod');
  });
});

describe('chunk fraction', () => {
  it.each([
    ['nothing yet, pod', span(100, 199, 100), 'pod', 0.04],
    ['nothing yet, cylinder', span(100, 199, 100), 'cylinder', 0.02],
    ['nothing yet, matrix', span(100, 199, 100), 'matrix', 0.05],
    ['nothing yet, ring', span(100, 199, 100), 'ring', 0.04],
    ['nothing yet, tower', span(100, 199, 100), 'tower', 0.04],
    ['behind its start', span(100, 199, 50), 'pod', 0.04],
    ['half', span(0, 1000, 500), 'pod', 0.5],
    ['past the end', span(0, 99, 100), 'pod', 1],
    ['one byte, end equals start: divides by 1', span(7, 7, 7), 'tower', 0.04],
    ['one byte, end equals start, fetched', span(7, 7, 8), 'tower', 1],
  ] as const)('%s', (_, chunk, style, expected) => {
    expect(chunkFraction(chunk, style)).toBeCloseTo(expected, 10);
  });

  it('gives the pod a bar about 0.19 high for an untouched chunk', () => {
    expect(podBar(0, 1, chunkFraction(span(0, 99, 0), 'pod')).height).toBeCloseTo(0.19024, 5);
  });
});

describe('fill colours', () => {
  const { green, greenGlow, cyan, cyanGlow, rose, roseGlow, violet, violetGlow, slate, darkSlate, black } = COLOURS;
  it.each([
    ['pod', 'Pending', 0.5, green, greenGlow, 0.9],
    ['pod', 'Downloading', 0.5, cyan, cyanGlow, 0.9],
    ['pod', 'Failed', 0.5, rose, roseGlow, 0.9],
    ['pod', 'Completed', 1, green, greenGlow, 0.9],
    ['cylinder', 'Pending', 0.5, slate, black, 0.2],
    ['cylinder', 'Downloading', 0.5, cyan, cyanGlow, 0.8],
    ['cylinder', 'Failed', 0.5, rose, roseGlow, 0.9],
    ['cylinder', 'Downloading', 0.999, green, greenGlow, 0.7],
    ['matrix', 'Pending', 0.5, darkSlate, black, 0.7],
    ['matrix', 'Downloading', 0.5, cyan, cyanGlow, 0.7],
    ['matrix', 'Failed', 0.5, darkSlate, black, 0.7],
    ['matrix', 'Completed', 0.3, green, greenGlow, 0.7],
    ['ring', 'Pending', 0.5, slate, black, 0.3],
    ['ring', 'Downloading', 0.5, violet, violetGlow, 0.9],
    ['ring', 'Failed', 0.5, slate, black, 0.3],
    ['ring', 'Pending', 0.999, green, greenGlow, 0.8],
    ['tower', 'Pending', 0.5, darkSlate, black, 0.2],
    ['tower', 'Downloading', 0.5, cyan, cyanGlow, 0.85],
    ['tower', 'Failed', 0.5, darkSlate, black, 0.2],
    ['tower', 'Downloading', 0.998, cyan, cyanGlow, 0.85],
    ['tower', 'Downloading', 0.999, green, greenGlow, 0.8],
  ] as const)('%s, %s at %f', (style, status, f, color, emissive, intensity) => {
    expect(fillLook(style, status, f)).toEqual({ color, emissive, intensity });
  });

  it('turns a chunk at 99.9 % of its span green', () => {
    const f = chunkFraction(span(0, 1000, 999), 'tower');
    expect(f).toBeCloseTo(0.999);
    expect(fillLook('tower', 'Downloading', f).color).toBe(green);
  });
});

describe('layouts', () => {
  it.each([
    [1, 1, 1],
    [2, 2, 1],
    [4, 2, 2],
    [7, 3, 3],
    [16, 4, 4],
    [17, 5, 4],
    [32, 6, 6],
  ])('%i chunks in the matrix make %i columns and %i rows', (n, columns, rows) => {
    expect(matrixGrid(n)).toEqual({ columns, rows });
  });

  it('centres the matrix; seven chunks leave one cell in the last row', () => {
    expect(matrixCell(0, 1)).toEqual({ x: 0, z: 0 });
    expect(matrixCell(0, 7)).toEqual({ x: -2.8, z: -2.8 });
    expect(matrixCell(4, 7)).toEqual({ x: 0, z: 0 });
    expect(matrixCell(6, 7)).toEqual({ x: -2.8, z: 2.8 });
  });

  it.each([
    [1, 1.1, 1.25],
    [6, 1.1, 7.5],
    [7, 7.5 / 7, 7 * (7.5 / 7 + 0.15)],
    [16, 0.46875, 16 * 0.61875],
  ])('%i tower floors are %f high, %f in all', (n, floorHeight, totalHeight) => {
    const floors = towerFloors(n);
    expect(floors.floorHeight).toBeCloseTo(floorHeight, 10);
    expect(floors.totalHeight).toBeCloseTo(totalHeight, 10);
  });

  it('stacks the tower from chunk 0 at the bottom, centred on the origin', () => {
    expect(towerFloorY(0, 1)).toBeCloseTo(-0.075);
    expect(towerFloorY(0, 16)).toBeCloseTo(-4.95 + 0.234375);
    expect(towerFloorY(15, 16)).toBeCloseTo(4.95 - 0.15 - 0.234375);
    expect(towerFillRadius(0.04)).toBeCloseTo(0.68);
    expect(towerFillRadius(0.001)).toBe(0.35);
    expect(towerFillRadius(1)).toBeCloseTo(3.4);
  });

  it('puts one pod bar at angle 0 and spreads the others round the circle', () => {
    const one = podBar(0, 1, 1);
    expect(one.x).toBeCloseTo(3.344);
    expect(one.z).toBeCloseTo(0);
    expect(one.height).toBeCloseTo(4.756);
    expect(one.y).toBeCloseTo(-2.9 + 0.3 + 4.756 / 2);
    const quarter = podBar(1, 4, 0.5);
    expect(quarter.x).toBeCloseTo(0);
    expect(quarter.z).toBeCloseTo(3.344);
    expect(quarter.y - quarter.height / 2).toBeCloseTo(-2.6);
  });

  it('gives ring arcs a gap and a shortest fill', () => {
    const arcs = ringArcs(1, 4, 0.5);
    expect(arcs.start).toBeCloseTo(Math.PI / 2 + 0.04);
    expect(arcs.shellArc).toBeCloseTo(Math.PI / 2 - 0.08);
    expect(arcs.fillArc).toBeCloseTo((Math.PI / 2 - 0.08) / 2);
    expect(ringArcs(0, 32, 0.04).fillArc).toBe(0.02);
  });
});

describe('camera and controls', () => {
  it.each([
    [800, 600, 28],
    [600, 600, 28],
    [440, 700, 23.5 / (440 / 700)],
    [300, 900, 70.5],
  ])('a %i × %i canvas puts the camera %f away', (w, h, d) => {
    const placement = cameraPlacement(w, h);
    expect(placement.z).toBeCloseTo(d);
    expect(placement.y).toBeCloseTo(0.4 * d);
    expect(placement.aspect).toBeCloseTo(w / h);
  });

  it('stops zooming at 16 and 50', () => {
    expect(zoomIn(28)).toBe(24);
    expect(zoomIn(18)).toBe(16);
    expect(zoomOut(48)).toBe(50);
    expect(wheelZoom(28, 100)).toBe(30);
    expect(wheelZoom(28, -10000)).toBe(16);
    expect(wheelZoom(28, 10000)).toBe(50);
  });

  it('asks 1.6 radians of tilt for 200 px and stops at π/4 either way', () => {
    expect(tiltAfterDrag(0, 50)).toBeCloseTo(0.4);
    expect(tiltAfterDrag(0, 200)).toBeCloseTo(Math.PI / 4);
    expect(tiltAfterDrag(0, -200)).toBeCloseTo(-Math.PI / 4);
  });

  it('moves only the heights of the particles, in place, and sends a point above 15 back to -4', () => {
    const positions = new Float32Array([1, 14.995, 2, 3, 0, 4]);
    driftParticles(positions, Math.PI / 4 - 1 / 2);
    // sin(2t + 1) = 1 for the first point: 14.995 + 0.02 > 15.
    expect(Array.from(positions)).toEqual([1, -4, 2, 3, Math.fround(Math.sin(Math.PI / 2 - 1 + 4) * 0.02), 4]);
  });
});

describe('rebuild triggers', () => {
  const item = (id: string, n: number) => ({ id, chunks: Array.from({ length: n }, (_, k) => makeChunk(k, 'Pending')) });
  it.each([
    ['another download', item('b', 4), 'pod', true],
    ['another chunk count', item('a', 5), 'pod', true],
    ['another style id', item('a', 4), 'foo', true],
    ['progress only', { ...item('a', 4), chunks: item('a', 4).chunks.map((c) => ({ ...c, current_byte: c.end_byte })) }, 'pod', false],
  ])('%s: rebuild %s', (_, next, styleId, rebuild) => {
    expect(buildKey(next, styleId) !== buildKey(item('a', 4), 'pod')).toBe(rebuild);
  });

  it('tells no download from a download without chunk records', () => {
    expect(buildKey(null, 'pod')).not.toBe(buildKey(item('a', 0), 'pod'));
  });

  it.each([
    ['the same record again', false, (c: ChunkInfo) => c],
    ['a chunk that moved on', true, (c: ChunkInfo) => (c.index === 2 ? { ...c, current_byte: c.current_byte + 1 } : c)],
    ['a chunk that changed status', true, (c: ChunkInfo) => (c.index === 0 ? { ...c, status: 'Downloading' as const } : c)],
    ['only a speed', false, (c: ChunkInfo) => ({ ...c, speed_bps: 5000 })],
  ])('after %s the fills are drawn again: %s', (_, redraw, change) => {
    const chunks = item('a', 4).chunks;
    expect(fillsKey(chunks.map(change)) !== fillsKey(chunks)).toBe(redraw);
  });
});

describe('frame pacing', () => {
  it.each([
    [16.7, false],
    [29.4, true],
    [33.3, true],
    [Infinity, true],
  ])('draws %f ms after the last frame: %s', (ms, due) => {
    expect(frameDue(ms)).toBe(due);
  });

  it.each([
    ['a frame that cost nothing keeps 30 frames a second', 0, 29.4, true],
    ['a 100 ms frame waits 200 ms before the next', 100, 199, false],
    ['a 100 ms frame waits 200 ms before the next', 100, 200, true],
  ])('%s', (_, cost, ms, due) => {
    expect(frameDue(ms, cost)).toBe(due);
  });

  it('takes a frame\'s cost from the gap to the next frame, beyond one display frame', () => {
    expect(drawCost(1000 / 60)).toBe(0);
    expect(drawCost(10)).toBe(0);
    expect(drawCost(150 + 1000 / 60)).toBeCloseTo(150);
  });

  it('moves a drawn frame by the display frames that passed, at most 4', () => {
    expect(frameSteps(1000 / 30)).toBeCloseTo(2);
    expect(frameSteps(1000 / 60)).toBeCloseTo(1);
    expect(frameSteps(5000)).toBe(4);
  });

  it('drifts the particles by as many display frames as asked', () => {
    const one = new Float32Array([0, 1, 0]);
    const two = new Float32Array([0, 1, 0]);
    driftParticles(one, 0.3);
    driftParticles(two, 0.3, 2);
    expect(two[1]! - 1).toBeCloseTo(2 * (one[1]! - 1), 6);
  });
});
