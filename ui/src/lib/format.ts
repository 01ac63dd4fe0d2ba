// Value formatters shared by the list, the top bar, the dialogs and the 3D view. Sizes use
// 1024-based units, speeds 1000-based units; every rounding is exact decimal half-up.
import { fixedHalfUp, ratioHalfUp } from './decimal';

const BYTE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB'] as const;

function isPositive(v: number | null | undefined): v is number {
  return typeof v === 'number' && v > 0 && Number.isFinite(v);
}

export function formatBytes(v: number | null | undefined): string {
  if (!isPositive(v)) return '0 B';
  // The largest unit not above the value, found by comparison rather than logarithms so that an
  // exact power of 1024 never lands one unit low; values below one byte stay in bytes.
  let i = 0;
  while (i < 4 && v >= 1024 ** (i + 1)) i += 1;
  return `${fixedHalfUp(v, 1, 1n, 1024n ** BigInt(i))} ${BYTE_UNITS[i]}`;
}

/** `zeroText` is "0 KB/s" in the rows and the 3D view, "0.0 KB/s" in the top bar. */
export function formatSpeed(v: number | null | undefined, zeroText = '0 KB/s'): string {
  if (!isPositive(v)) return zeroText;
  if (v >= 1_000_000) return `${fixedHalfUp(v, 2, 1n, 1_000_000n)} MB/s`;
  return `${fixedHalfUp(v, 1, 1n, 1000n)} KB/s`;
}

export function formatEta(s: number | null | undefined): string {
  if (!isPositive(s)) return '--:--';
  const m = Math.floor(s / 60);
  const r = Math.floor(s % 60);
  if (m >= 60) return `${Math.floor(m / 60)}h ${m % 60}m`;
  return `${m}m ${r}s`;
}

/** downloaded / total × 100 with one decimal; 0.0 when the total is unknown. */
export function formatPercent(downloaded: number, total: number): string {
  if (!(total > 0) || !(downloaded > 0)) return '0.0';
  if (Number.isSafeInteger(downloaded) && Number.isSafeInteger(total)) {
    return ratioHalfUp(BigInt(downloaded) * 100n, BigInt(total), 1);
  }
  const p = (downloaded / total) * 100;
  return Number.isFinite(p) ? fixedHalfUp(p, 1) : '0.0';
}
