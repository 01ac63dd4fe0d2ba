import { describe, expect, it } from 'vitest';
import { formatBytes, formatEta, formatPercent, formatSpeed } from './format';

describe('formatBytes', () => {
  it.each([
    [undefined, '0 B'],
    [null, '0 B'],
    [0, '0 B'],
    [-5, '0 B'],
    [Number.NaN, '0 B'],
    [0.5, '0.5 B'],
    [0.04, '0.0 B'],
    [1, '1.0 B'],
    [1023, '1023.0 B'],
    [1024, '1.0 KB'],
    [1280, '1.3 KB'], // 1.25 KB exactly: the half goes up
    [1126, '1.1 KB'],
    [1024 ** 2 - 1, '1024.0 KB'],
    [1024 ** 2, '1.0 MB'],
    [25_165_824, '24.0 MB'],
    [845_000_000, '805.9 MB'],
    [1024 ** 3, '1.0 GB'],
    [4_831_838_208, '4.5 GB'],
    [1024 ** 4, '1.0 TB'],
    [1024 ** 5, '1024.0 TB'],
  ] as const)('%s gives %s', (v, text) => {
    expect(formatBytes(v)).toBe(text);
  });
});

describe('formatSpeed', () => {
  it.each([
    [undefined, '0 KB/s'],
    [0, '0 KB/s'],
    [-1, '0 KB/s'],
    [150, '0.2 KB/s'], // 0.15 exactly; the nearest double of the quotient is below the half
    [999, '1.0 KB/s'],
    [2_480_000, '2.48 MB/s'],
    [999_999, '1000.0 KB/s'],
    [1_000_000, '1.00 MB/s'],
    [1_005_000, '1.01 MB/s'], // 1.005 exactly: toFixed would print 1.00
    [1_500_000, '1.50 MB/s'],
    [24_800_000, '24.80 MB/s'],
    [12_345.678, '12.3 KB/s'],
  ] as const)('%s gives %s', (v, text) => {
    expect(formatSpeed(v)).toBe(text);
  });

  it('uses the given zero text', () => {
    expect(formatSpeed(0, '0.0 KB/s')).toBe('0.0 KB/s');
    expect(formatSpeed(null, '0.0 KB/s')).toBe('0.0 KB/s');
  });
});

describe('formatEta', () => {
  it.each([
    [undefined, '--:--'],
    [0, '--:--'],
    [-3, '--:--'],
    [1, '0m 1s'],
    [59, '0m 59s'],
    [60, '1m 0s'],
    [68, '1m 8s'],
    [3599, '59m 59s'],
    [3600, '1h 0m'],
    [3661, '1h 1m'],
    [90_000, '25h 0m'],
  ] as const)('%s gives %s', (s, text) => {
    expect(formatEta(s)).toBe(text);
  });
});

describe('formatPercent', () => {
  it.each([
    [0, 0, '0.0'],
    [500, 0, '0.0'],
    [0, 100, '0.0'],
    [1, 8, '12.5'],
    [1, 16, '6.3'], // 6.25 exactly
    [3, 2000, '0.2'], // 0.15 exactly
    [3_140_694_835, 4_831_838_208, '65.0'],
    [120_000_000, 845_000_000, '14.2'],
    [200, 100, '200.0'],
    [100, 100, '100.0'],
  ] as const)('%s of %s gives %s', (d, t, text) => {
    expect(formatPercent(d, t)).toBe(text);
  });
});
