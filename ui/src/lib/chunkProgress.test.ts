import { describe, expect, it } from 'vitest';
import { chunkPercentText, chunkProgress } from './chunkProgress';

describe('chunk progress', () => {
  it.each([
    ['a chunk not started', { start_byte: 100, end_byte: 199, current_byte: 100 }, 0, '0%'],
    ['a chunk half way', { start_byte: 100, end_byte: 300, current_byte: 200 }, 50, '50%'],
    ['a finished chunk, one past its end', { start_byte: 100, end_byte: 199, current_byte: 200 }, 100, '100%'],
    ['a finished chunk of one byte', { start_byte: 7, end_byte: 7, current_byte: 8 }, 100, '100%'],
    ['a one-byte chunk not started divides by 1', { start_byte: 7, end_byte: 7, current_byte: 7 }, 0, '0%'],
    ['the one chunk of a 0-byte download', { start_byte: 0, end_byte: 0, current_byte: 0 }, 0, '0%'],
    ['a position before the chunk', { start_byte: 100, end_byte: 199, current_byte: 50 }, 0, '0%'],
    ['a position far past the end', { start_byte: 0, end_byte: 9, current_byte: 1000 }, 100, '100%'],
    ['a half rounds up', { start_byte: 0, end_byte: 200, current_byte: 1 }, 0.5, '1%'],
    ['just under a half rounds down', { start_byte: 0, end_byte: 1000, current_byte: 4 }, 0.4, '0%'],
  ])('%s', (_, chunk, percent, text) => {
    expect(chunkProgress(chunk)).toBeCloseTo(percent, 10);
    expect(chunkPercentText(chunk)).toBe(text);
  });

  it('reads a record with missing numbers as 0 %', () => {
    expect(chunkPercentText({ start_byte: 0, end_byte: 10, current_byte: Number.NaN })).toBe('0%');
  });
});
