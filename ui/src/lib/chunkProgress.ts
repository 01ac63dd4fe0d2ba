// How far one chunk has come, as the details dialog's chunk table shows it.
import type { ChunkInfo } from '../types';
import { fixedHalfUp } from './decimal';

/**
 * (current − start) / (end − start) × 100, within 0..100. A finished chunk holds end + 1 and so
 * reads 100; a chunk whose end equals its start divides by 1.
 */
export function chunkProgress(chunk: Pick<ChunkInfo, 'start_byte' | 'end_byte' | 'current_byte'>): number {
  const done = Math.max(0, chunk.current_byte - chunk.start_byte);
  const span = Math.max(1, chunk.end_byte - chunk.start_byte);
  const percent = (done / span) * 100;
  return Number.isFinite(percent) ? Math.min(100, percent) : 0;
}

/** The percentage without decimals, rounded half up, followed by "%". */
export function chunkPercentText(chunk: Pick<ChunkInfo, 'start_byte' | 'end_byte' | 'current_byte'>): string {
  return `${fixedHalfUp(chunkProgress(chunk), 0)}%`;
}
