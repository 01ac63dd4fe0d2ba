// Exact decimal rounding of binary floating-point values. Number#toFixed works on the nearest
// double of an already rounded quotient (1.005 is stored as 1.00499...), so it rounds some halves
// down; these helpers work on the exact rational value instead and round a true half up.

/** The exact value of a finite, non-negative double as numerator / denominator (a power of two). */
function exactRatio(value: number): [bigint, bigint] {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, value);
  const bits = view.getBigUint64(0);
  const exponentBits = Number((bits >> 52n) & 0x7ffn);
  const fraction = bits & ((1n << 52n) - 1n);
  const mantissa = exponentBits === 0 ? fraction : fraction | (1n << 52n);
  const exponent = (exponentBits === 0 ? 1 : exponentBits) - 1075;
  return exponent >= 0 ? [mantissa << BigInt(exponent), 1n] : [mantissa, 1n << BigInt(-exponent)];
}

/**
 * value × numerator / denominator, rounded to `decimals` places with an exact half rounded up,
 * as text. `value` must be finite and non-negative; numerator and denominator positive integers.
 */
export function fixedHalfUp(value: number, decimals: number, numerator = 1n, denominator = 1n): string {
  const [num, den] = exactRatio(value);
  return ratioHalfUp(num * numerator, den * denominator, decimals);
}

/** numerator / denominator (non-negative integers, denominator above 0) rounded half up. */
export function ratioHalfUp(numerator: bigint, denominator: bigint, decimals: number): string {
  const top = numerator * 10n ** BigInt(decimals);
  const units = (2n * top + denominator) / (2n * denominator);
  if (decimals === 0) return units.toString();
  const digits = units.toString().padStart(decimals + 1, '0');
  return `${digits.slice(0, -decimals)}.${digits.slice(-decimals)}`;
}
