import { describe, expect, it } from 'vitest';
import type { BatchUrlItem } from '../types';
import { buildBatch, countRows } from './importBatch';

const ROWS: BatchUrlItem[] = [
  { url: 'https://h.test/a.zip', filename: 'a.zip', valid: true },
  { url: 'not a url', filename: 'download_2.bin', valid: false },
  { url: 'http://h.test/b.iso', filename: 'b.iso', valid: true },
  { url: 'ftp://h.test/c', filename: 'c', valid: false },
  { url: 'https://h.test/d', filename: 'd', valid: true },
];

describe('countRows', () => {
  it('counts valid rows and the rest as invalid', () => {
    expect(countRows(ROWS)).toEqual({ valid: 3, invalid: 2 });
    expect(countRows([])).toEqual({ valid: 0, invalid: 0 });
  });
});

describe('buildBatch', () => {
  const options = { folder: '', defaultFolder: '/home/u/Downloads', chunks: 24, startNow: false };

  it('sends only valid rows, in order, with the chosen options', () => {
    expect(buildBatch(ROWS, options)).toEqual(
      ['a.zip', 'b.iso', 'd'].map((filename, i) => ({
        url: ROWS.filter((r) => r.valid)[i]!.url,
        filename,
        save_dir: '/home/u/Downloads',
        chunks_count: 24,
        start_now: false,
        scheduled_at: null,
      })),
    );
  });

  it.each([
    ['a typed folder as typed, blanks included', ' /data/in ', '/home/u/Downloads', ' /data/in '],
    ['the default folder when the field is empty', '', '/home/u/Downloads', '/home/u/Downloads'],
    ['empty text when both are empty', '', '', ''],
  ])('uses %s', (_, folder, defaultFolder, saveDir) => {
    const [first] = buildBatch(ROWS, { ...options, folder, defaultFolder });
    expect(first?.save_dir).toBe(saveDir);
  });
});
