import { type BufferGeometry, Group, type Material, Mesh, type Object3D } from 'three';
import { describe, expect, it } from 'vitest';
import type { ChunkInfo, ChunkStatus } from '../types';
import { buildChunkGroup, clearChunkGroup, updateFills } from './chunkGroup';
import { COLOURS, type SceneStyle } from './chunkLayout';

const STYLES: SceneStyle[] = ['pod', 'cylinder', 'matrix', 'ring', 'tower'];

function chunks(n: number, status: ChunkStatus = 'Downloading', done = 0): ChunkInfo[] {
  return Array.from({ length: n }, (_, k) => ({
    index: k,
    start_byte: k * 1000,
    end_byte: k * 1000 + 999,
    current_byte: k * 1000 + done,
    speed_bps: 0,
    status,
  }));
}

function meshes(root: Object3D): Mesh[] {
  const found: Mesh[] = [];
  root.traverse((o) => {
    if (o instanceof Mesh) found.push(o);
  });
  return found;
}

/** Every geometry and material under `root`, each once, with a flag that turns on at dispose. */
function resources(root: Object3D) {
  const all = new Set<BufferGeometry | Material>();
  for (const m of meshes(root)) {
    all.add(m.geometry);
    for (const material of [m.material].flat()) all.add(material);
  }
  const released = new Set<BufferGeometry | Material>();
  for (const r of all) r.addEventListener('dispose', () => released.add(r));
  return { all, released };
}

describe('building the chunk group', () => {
  it.each(STYLES)('%s: one fill per chunk record, marked with its position, in chunk order', (style) => {
    const group = new Group();
    const built = buildChunkGroup(group, chunks(16), style);
    expect(built.fills.map((r) => r.position)).toEqual([...Array(16).keys()]);
    for (const record of built.fills) {
      expect(record.fill.userData.chunk).toBe(record.position);
      expect(record.status).toBe('Downloading');
      expect(group.getObjectById(record.fill.id)).toBe(record.fill);
    }
  });

  it.each(STYLES)('%s: without a download the frame stands alone', (style) => {
    const group = new Group();
    const built = buildChunkGroup(group, [], style);
    expect(built.fills).toEqual([]);
    expect(meshes(group).length).toBe({ pod: 36, cylinder: 3, matrix: 0, ring: 2, tower: 2 }[style]);
  });

  it('gives the pod its arrow and two spinning orbit rings, and no other style any', () => {
    const pod = buildChunkGroup(new Group(), chunks(2), 'pod');
    expect(pod.arrow?.userData.arrow).toBe(true);
    expect(pod.orbits.map((o) => o.spin)).toEqual([0.016, -0.013]);
    for (const style of STYLES.slice(1)) {
      const other = buildChunkGroup(new Group(), chunks(2), style);
      expect(other.arrow).toBeNull();
      expect(other.orbits).toEqual([]);
    }
  });

  it('stands one pod bar at angle 0 and seven matrix cells on a 3 × 3 grid', () => {
    const pod = buildChunkGroup(new Group(), chunks(1), 'pod');
    expect(pod.fills[0]!.fill.position.x).toBeCloseTo(3.344);
    expect(pod.fills[0]!.fill.position.z).toBeCloseTo(0);
    const matrix = buildChunkGroup(new Group(), chunks(7), 'matrix');
    expect(matrix.fills.map((r) => [r.holder.position.x, r.holder.position.z])).toEqual([
      [-2.8, -2.8],
      [0, -2.8],
      [2.8, -2.8],
      [-2.8, 0],
      [0, 0],
      [2.8, 0],
      [-2.8, 2.8],
    ]);
  });

  it('colours a Failed chunk rose in pod and cylinder only, and a Downloading one violet in the ring', () => {
    const colourOf = (style: SceneStyle, status: ChunkStatus) =>
      buildChunkGroup(new Group(), chunks(1, status, 500), style).fills[0]!.fill.material.color.getHex();
    expect(STYLES.map((s) => colourOf(s, 'Failed'))).toEqual([COLOURS.rose, COLOURS.rose, COLOURS.darkSlate, COLOURS.slate, COLOURS.darkSlate]);
    expect(STYLES.map((s) => colourOf(s, 'Downloading'))).toEqual([COLOURS.cyan, COLOURS.cyan, COLOURS.cyan, COLOURS.violet, COLOURS.cyan]);
    expect(colourOf('pod', 'Pending')).toBe(COLOURS.green);
  });
});

describe('rebuilding', () => {
  it.each(STYLES)('%s: releases every geometry and material it removes, also inside sub-groups', (style) => {
    const group = new Group();
    buildChunkGroup(group, chunks(16), style);
    updateFills(buildChunkGroup(group, chunks(16), style), chunks(16, 'Downloading', 600));
    const { all, released } = resources(group);
    expect(all.size).toBeGreaterThan(0);
    buildChunkGroup(group, chunks(8), STYLES[(STYLES.indexOf(style) + 1) % STYLES.length]!);
    expect([...all].filter((r) => !released.has(r))).toEqual([]);
    clearChunkGroup(group);
    expect(group.children).toEqual([]);
  });
});

describe('progress update', () => {
  it.each(STYLES)('%s: resizes the fills in place and adds or removes nothing', (style) => {
    const group = new Group();
    const built = buildChunkGroup(group, chunks(4), style);
    const before = meshes(group);
    const sizeOf = (m: Mesh) => {
      m.geometry.computeBoundingBox();
      const box = m.geometry.boundingBox!.clone().applyMatrix4(m.matrix.compose(m.position, m.quaternion, m.scale));
      return [box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z].join();
    };
    const sizes = built.fills.map((r) => sizeOf(r.fill));
    updateFills(built, chunks(4, 'Downloading', 500));
    expect(meshes(group)).toEqual(before);
    expect(built.fills.map((r) => sizeOf(r.fill))).not.toEqual(sizes);
    // The same fractions again change nothing.
    const grown = built.fills.map((r) => sizeOf(r.fill));
    updateFills(built, chunks(4, 'Downloading', 500));
    expect(built.fills.map((r) => sizeOf(r.fill))).toEqual(grown);
  });

  it('puts an updated fill where a fresh build of the same fraction puts it', () => {
    for (const style of STYLES) {
      const updated = buildChunkGroup(new Group(), chunks(4), style);
      updateFills(updated, chunks(4, 'Downloading', 700));
      const fresh = buildChunkGroup(new Group(), chunks(4, 'Downloading', 700), style);
      updated.fills.forEach((r, k) => {
        const other = fresh.fills[k]!.fill;
        expect(r.fill.position.toArray(), style).toEqual(other.position.toArray());
        expect(r.fill.scale.toArray(), style).toEqual(other.scale.toArray());
        other.geometry.computeBoundingBox();
        r.fill.geometry.computeBoundingBox();
        expect(r.fill.geometry.boundingBox, style).toEqual(other.geometry.boundingBox);
      });
    }
  });

  it('turns fills green at 99.9 % or Completed, keeps every other colour, and keeps the built status', () => {
    for (const style of STYLES) {
      const built = buildChunkGroup(new Group(), chunks(3, 'Failed', 100), style);
      const failedColour = built.fills[0]!.fill.material.color.getHex();
      const next = chunks(3, 'Failed', 100);
      next[1] = { ...next[1]!, end_byte: next[1]!.start_byte + 1000, current_byte: next[1]!.start_byte + 999 };
      next[2] = { ...next[2]!, status: 'Completed' };
      updateFills(built, next);
      const colours = built.fills.map((r) => [r.fill.material.color.getHex(), r.fill.material.emissive.getHex()]);
      expect(colours[0], style).toEqual([failedColour, built.fills[0]!.fill.material.emissive.getHex()]);
      expect(colours[1], style).toEqual([COLOURS.green, COLOURS.greenGlow]);
      expect(colours[2], style).toEqual([COLOURS.green, COLOURS.greenGlow]);
      expect(built.fills.map((r) => r.status)).toEqual(['Failed', 'Failed', 'Failed']);
    }
  });

  it('replaces the ring arc geometry only when the arc changes, releasing the old one', () => {
    const built = buildChunkGroup(new Group(), chunks(2), 'ring');
    const first = built.fills[0]!.fill.geometry;
    let released = false;
    first.addEventListener('dispose', () => (released = true));
    updateFills(built, chunks(2));
    expect(built.fills[0]!.fill.geometry).toBe(first);
    updateFills(built, chunks(2, 'Downloading', 500));
    expect(built.fills[0]!.fill.geometry).not.toBe(first);
    expect(released).toBe(true);
  });

  it('does nothing without chunk records', () => {
    const built = buildChunkGroup(new Group(), chunks(2), 'pod');
    const scale = built.fills.map((r) => r.fill.scale.y);
    updateFills(built, []);
    expect(built.fills.map((r) => r.fill.scale.y)).toEqual(scale);
  });
});
