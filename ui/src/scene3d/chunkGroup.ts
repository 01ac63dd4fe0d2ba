// The content of the chunk group: each style's frame and one fill per chunk record, the progress
// update that resizes and recolours the fills in place, and the release of everything a rebuild
// removes. Needs no renderer, so it runs under Vitest too.
import {
  BoxGeometry,
  BufferGeometry,
  CircleGeometry,
  ConeGeometry,
  CylinderGeometry,
  DoubleSide,
  ExtrudeGeometry,
  Group,
  IcosahedronGeometry,
  LineCurve3,
  type Material,
  Mesh,
  MeshBasicMaterial,
  MeshStandardMaterial,
  type Object3D,
  Shape,
  TorusGeometry,
  TubeGeometry,
  Vector3,
} from 'three';
import type { ChunkInfo, ChunkStatus } from '../types';
import {
  chunkFraction,
  COLOURS,
  COMPLETE_LOOK,
  CYLINDER,
  cylinderFill,
  cylinderSector,
  fillLook,
  looksComplete,
  MATRIX,
  matrixCell,
  matrixFill,
  POD,
  podBar,
  RING,
  ringArcs,
  type SceneStyle,
  TOWER,
  towerFillRadius,
  towerFloors,
  towerFloorY,
} from './chunkLayout';

export type FillMesh = Mesh<BufferGeometry, MeshStandardMaterial>;

/** One chunk's fill as built: its position, its status at the build, the mesh and its holder. */
export interface FillRecord {
  position: number;
  status: ChunkStatus;
  fill: FillMesh;
  holder: Object3D;
}

export interface OrbitRing {
  ring: Object3D;
  spin: number;
}

/** What the frame loop animates after a build. */
export interface BuiltChunks {
  style: SceneStyle;
  fills: FillRecord[];
  arrow: Object3D | null;
  orbits: OrbitRing[];
}

const QUARTER = Math.PI / 2;

function standard(params: ConstructorParameters<typeof MeshStandardMaterial>[0]): MeshStandardMaterial {
  return new MeshStandardMaterial(params);
}

/** A torus or disc laid in the ground plane. */
function lay<T extends Object3D>(object: T, y: number): T {
  object.rotation.x = QUARTER;
  object.position.y = y;
  return object;
}

function fillMaterial(style: SceneStyle, status: ChunkStatus, fraction: number, rest: ConstructorParameters<typeof MeshStandardMaterial>[0]) {
  const look = fillLook(style, status, fraction);
  return standard({ color: look.color, emissive: look.emissive, emissiveIntensity: look.intensity, ...rest });
}

function markChunk(object: Object3D, position: number): void {
  object.userData.chunk = position;
}

// ---- Frames and fills, one builder per style. Each adds to `group` and answers its fills.

function buildPod(group: Group, chunks: ChunkInfo[], n: number, built: BuiltChunks): void {
  const half = POD.height / 2;
  const chrome = standard({ color: COLOURS.chrome, metalness: 0.98, roughness: 0.12 });
  group.add(lay(new Mesh(new TorusGeometry(4.48, 0.22, 20, 64), chrome), half));
  group.add(lay(new Mesh(new TorusGeometry(3.88, 0.22, 20, 64), chrome), -half));

  const strut = standard({ color: COLOURS.strut, metalness: 0.95, roughness: 0.15 });
  for (let k = 0; k < POD.struts; k += 1) {
    const a = (k * 2 * Math.PI) / POD.struts;
    const from = new Vector3(POD.bottomRadius * Math.cos(a), -half, POD.bottomRadius * Math.sin(a));
    const to = new Vector3(POD.topRadius * Math.cos(a), half, POD.topRadius * Math.sin(a));
    group.add(new Mesh(new TubeGeometry(new LineCurve3(from, to), 1, 0.05, 8, false), strut));
  }
  for (let i = 1; i <= 4; i += 1) {
    const s = i / 5;
    const hoop = new TorusGeometry(POD.bottomRadius + (POD.topRadius - POD.bottomRadius) * s, 0.045, 12, 48);
    group.add(lay(new Mesh(hoop, strut), -half + POD.height * s));
  }

  group.add(
    new Mesh(
      new CylinderGeometry(POD.topRadius, POD.bottomRadius, POD.height, 36, 18, true),
      standard({ color: COLOURS.lightBlue, wireframe: true, transparent: true, opacity: 0.55 }),
    ),
  );
  group.add(
    new Mesh(
      new CylinderGeometry(POD.bottomRadius * 0.72, POD.bottomRadius * 0.65, POD.height * 0.95, 32, 1, true),
      standard({
        color: COLOURS.lightBlue,
        emissive: COLOURS.deepSky,
        emissiveIntensity: 2.2,
        transparent: true,
        opacity: 0.42,
        roughness: 0.1,
        metalness: 0.8,
        side: DoubleSide,
      }),
    ),
  );
  const base = new Mesh(
    new CircleGeometry(6.6, 48),
    standard({
      color: COLOURS.deepSky,
      emissive: COLOURS.darkerSky,
      emissiveIntensity: 0.8,
      transparent: true,
      opacity: 0.38,
      roughness: 0.2,
      metalness: 0.9,
      side: DoubleSide,
    }),
  );
  group.add(lay(base, -2.96));

  const outline = new Shape();
  const points: [number, number][] = [
    [-0.625, 2.2],
    [0.625, 2.2],
    [0.625, 0],
    [1.8, 0],
    [0, -2.6],
    [-1.8, 0],
    [-0.625, 0],
  ];
  outline.moveTo(...points[0]!);
  for (const p of points.slice(1)) outline.lineTo(...p);
  outline.closePath();
  const arrowGeometry = new ExtrudeGeometry(outline, {
    depth: 0.75,
    steps: 2,
    bevelEnabled: true,
    bevelSegments: 5,
    bevelSize: 0.16,
    bevelThickness: 0.18,
  });
  arrowGeometry.center();
  const arrow = new Group();
  arrow.userData.arrow = true;
  arrow.position.y = 4;
  arrow.add(
    new Mesh(
      arrowGeometry,
      standard({ color: COLOURS.paleCyan, emissive: COLOURS.deepSky, emissiveIntensity: 1.1, metalness: 0.85, roughness: 0.15 }),
    ),
  );
  group.add(arrow);
  built.arrow = arrow;

  const orbitGeometry = new TorusGeometry(5.7, 0.09, 16, 64);
  const orbitMaterial = new MeshBasicMaterial({ color: COLOURS.paleCyan, transparent: true, opacity: 0.85 });
  for (const [sign, spin] of [
    [1, 0.016],
    [-1, -0.013],
  ] as const) {
    const ring = new Mesh(orbitGeometry, orbitMaterial);
    ring.rotation.x = (sign * Math.PI) / 2.7;
    ring.rotation.y = (sign * Math.PI) / 7;
    ring.userData.spin = spin;
    group.add(ring);
    built.orbits.push({ ring, spin });
  }

  chunks.forEach((chunk, k) => {
    const f = chunkFraction(chunk, 'pod');
    const fill: FillMesh = new Mesh(
      new BoxGeometry(POD.barWidth, POD.barFullHeight, POD.barWidth),
      fillMaterial('pod', chunk.status, f, { roughness: 0.2, metalness: 0.8 }),
    );
    const bar = podBar(k, n, f);
    fill.position.set(bar.x, bar.y, bar.z);
    fill.scale.y = f;
    markChunk(fill, k);
    group.add(fill);
    built.fills.push({ position: k, status: chunk.status, fill, holder: group });
  });
}

function buildCylinder(group: Group, chunks: ChunkInfo[], n: number, built: BuiltChunks): void {
  group.add(
    new Mesh(
      new CylinderGeometry(1.4, 1.4, CYLINDER.height * 1.15, 32),
      standard({
        color: COLOURS.cyan,
        emissive: COLOURS.cyanGlow,
        emissiveIntensity: 0.9,
        roughness: 0.2,
        metalness: 0.8,
        transparent: true,
        opacity: 0.85,
      }),
    ),
  );
  const rimGeometry = new TorusGeometry(5.5, 0.22, 16, 64);
  const rimMaterial = standard({ color: COLOURS.slate, metalness: 0.9, roughness: 0.2 });
  group.add(lay(new Mesh(rimGeometry, rimMaterial), 3.4));
  group.add(lay(new Mesh(rimGeometry, rimMaterial), -3.4));

  chunks.forEach((chunk, k) => {
    const f = chunkFraction(chunk, 'cylinder');
    const { thetaStart, thetaLength } = cylinderSector(k, n);
    const holder = new Group();
    holder.add(
      new Mesh(
        new CylinderGeometry(CYLINDER.radius, CYLINDER.radius, CYLINDER.height, 16, 1, true, thetaStart, thetaLength),
        standard({ color: COLOURS.darkSlate, wireframe: true, transparent: true, opacity: 0.35, side: DoubleSide }),
      ),
    );
    const fill: FillMesh = new Mesh(
      new CylinderGeometry(CYLINDER.fillRadius, CYLINDER.fillRadius, CYLINDER.height, 16, 1, false, thetaStart, thetaLength),
      fillMaterial('cylinder', chunk.status, f, { roughness: 0.2, metalness: 0.6, side: DoubleSide, transparent: true, opacity: 0.9 }),
    );
    fill.scale.y = f;
    fill.position.y = cylinderFill(f).y;
    holder.add(fill);
    markChunk(fill, k);
    markChunk(holder, k);
    group.add(holder);
    built.fills.push({ position: k, status: chunk.status, fill, holder });
  });
}

function buildMatrix(group: Group, chunks: ChunkInfo[], n: number, built: BuiltChunks): void {
  chunks.forEach((chunk, k) => {
    const f = chunkFraction(chunk, 'matrix');
    const cell = matrixCell(k, n);
    const holder = new Group();
    holder.position.set(cell.x, MATRIX.floorY, cell.z);
    const frame = new Mesh(
      new BoxGeometry(2, MATRIX.frameHeight, 2),
      new MeshBasicMaterial({ color: COLOURS.slate, wireframe: true, transparent: true, opacity: 0.4 }),
    );
    frame.position.y = MATRIX.frameHeight / 2;
    holder.add(frame);
    const fill: FillMesh = new Mesh(
      new BoxGeometry(MATRIX.fillSide, MATRIX.frameHeight, MATRIX.fillSide),
      fillMaterial('matrix', chunk.status, f, { metalness: 0.7, roughness: 0.2, transparent: true, opacity: 0.95 }),
    );
    fill.scale.y = f;
    fill.position.y = matrixFill(f).y;
    holder.add(fill);
    markChunk(fill, k);
    markChunk(holder, k);
    group.add(holder);
    built.fills.push({ position: k, status: chunk.status, fill, holder });
  });
}

function ringFillGeometry(arc: number): TorusGeometry {
  return new TorusGeometry(RING.radius, 0.5, 16, 32, arc);
}

function buildRing(group: Group, chunks: ChunkInfo[], n: number, built: BuiltChunks): void {
  group.add(
    new Mesh(
      new IcosahedronGeometry(1.8, 2),
      standard({ color: COLOURS.violet, emissive: COLOURS.coreGlow, emissiveIntensity: 1.1, roughness: 0.2, metalness: 0.8, wireframe: true }),
    ),
  );
  group.add(
    lay(
      new Mesh(new TorusGeometry(7.2, 0.06, 16, 64), new MeshBasicMaterial({ color: COLOURS.slate, transparent: true, opacity: 0.4 })),
      0,
    ),
  );

  chunks.forEach((chunk, k) => {
    const f = chunkFraction(chunk, 'ring');
    const arcs = ringArcs(k, n, f);
    const holder = lay(new Group(), 0);
    const shell = new Mesh(
      new TorusGeometry(RING.radius, 0.6, 12, 32, arcs.shellArc),
      standard({ color: COLOURS.slate, wireframe: true, transparent: true, opacity: 0.4 }),
    );
    shell.rotation.z = arcs.start;
    holder.add(shell);
    const fill: FillMesh = new Mesh(
      ringFillGeometry(arcs.fillArc),
      fillMaterial('ring', chunk.status, f, { roughness: 0.2, metalness: 0.8, transparent: true, opacity: 0.95 }),
    );
    fill.rotation.z = arcs.start;
    fill.userData.arc = arcs.fillArc;
    holder.add(fill);
    markChunk(fill, k);
    markChunk(holder, k);
    group.add(holder);
    built.fills.push({ position: k, status: chunk.status, fill, holder });
  });
}

function buildTower(group: Group, chunks: ChunkInfo[], n: number, built: BuiltChunks): void {
  const { floorHeight, totalHeight } = towerFloors(n);
  const base = new Mesh(new CylinderGeometry(4.2, 4.6, 0.7, 6), standard({ color: COLOURS.darkSlate, metalness: 0.9, roughness: 0.3 }));
  base.position.y = -totalHeight / 2 - 0.45;
  group.add(base);
  const cap = new Mesh(
    new ConeGeometry(3.8, 1.8, 6),
    standard({ color: COLOURS.cyanGlow, emissive: COLOURS.cyan, emissiveIntensity: 0.7, metalness: 0.8 }),
  );
  cap.position.y = totalHeight / 2 + 0.9;
  group.add(cap);

  chunks.forEach((chunk, k) => {
    const f = chunkFraction(chunk, 'tower');
    const holder = new Group();
    holder.position.y = towerFloorY(k, n);
    holder.add(
      new Mesh(
        new CylinderGeometry(TOWER.floorRadius, TOWER.floorRadius, floorHeight, 6, 1, true),
        standard({ color: COLOURS.slate, wireframe: true, transparent: true, opacity: 0.4 }),
      ),
    );
    const fill: FillMesh = new Mesh(
      new CylinderGeometry(TOWER.fillRadius, TOWER.fillRadius, 0.9 * floorHeight, 6),
      fillMaterial('tower', chunk.status, f, { metalness: 0.7, roughness: 0.2, transparent: true, opacity: 0.9 }),
    );
    const scale = towerFillRadius(f) / TOWER.fillRadius;
    fill.scale.set(scale, 1, scale);
    holder.add(fill);
    markChunk(fill, k);
    markChunk(holder, k);
    group.add(holder);
    built.fills.push({ position: k, status: chunk.status, fill, holder });
  });
}

const BUILDERS: Record<SceneStyle, (group: Group, chunks: ChunkInfo[], n: number, built: BuiltChunks) => void> = {
  pod: buildPod,
  cylinder: buildCylinder,
  matrix: buildMatrix,
  ring: buildRing,
  tower: buildTower,
};

function releaseMaterial(material: Material | Material[]): void {
  for (const m of [material].flat()) m.dispose();
}

/** Removes everything from the group, releasing the geometry and materials of every mesh in it. */
export function clearChunkGroup(group: Group): void {
  group.traverse((object) => {
    if (object === group) return;
    const drawable = object as Partial<Mesh>;
    drawable.geometry?.dispose();
    if (drawable.material) releaseMaterial(drawable.material);
  });
  group.clear();
}

/** Empties the group and builds the style's frame with one fill per chunk record. */
export function buildChunkGroup(group: Group, chunks: ChunkInfo[], style: SceneStyle): BuiltChunks {
  clearChunkGroup(group);
  const built: BuiltChunks = { style, fills: [], arrow: null, orbits: [] };
  BUILDERS[style](group, chunks, Math.max(1, chunks.length), built);
  return built;
}

/**
 * Resizes every recorded fill to its chunk's fraction and turns it green once it looks complete.
 * Touches nothing else: no mesh is added or removed; only the ring's arc needs a new geometry,
 * and only when its length changed.
 */
export function updateFills(built: BuiltChunks, chunks: ChunkInfo[]): void {
  const { style, fills } = built;
  if (chunks.length === 0 || fills.length === 0) return;
  const n = Math.max(1, chunks.length);
  for (const record of fills) {
    const chunk = chunks[record.position];
    if (!chunk) continue;
    const f = chunkFraction(chunk, style);
    const { fill } = record;
    switch (style) {
      case 'pod':
        fill.scale.y = f;
        fill.position.y = podBar(record.position, n, f).y;
        break;
      case 'cylinder':
        fill.scale.y = f;
        fill.position.y = cylinderFill(f).y;
        break;
      case 'matrix':
        fill.scale.y = f;
        fill.position.y = matrixFill(f).y;
        break;
      case 'ring': {
        const arc = ringArcs(record.position, n, f).fillArc;
        if (fill.userData.arc !== arc) {
          fill.geometry.dispose();
          fill.geometry = ringFillGeometry(arc);
          fill.userData.arc = arc;
        }
        break;
      }
      case 'tower': {
        const scale = towerFillRadius(f) / TOWER.fillRadius;
        fill.scale.set(scale, 1, scale);
        break;
      }
    }
    if (looksComplete(chunk.status, f)) {
      fill.material.color.setHex(COMPLETE_LOOK.color);
      fill.material.emissive.setHex(COMPLETE_LOOK.emissive);
    }
  }
}
