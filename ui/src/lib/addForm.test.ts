import { describe, expect, it } from 'vitest';
import type { ProbeResult } from '../types';
import {
  buildAddRequest,
  initialAddForm,
  openedAddForm,
  probeSizeText,
  withPastedText,
  withProbeAnswer,
  withTypedName,
  withUrl,
  type AddForm,
} from './addForm';

function form(overrides: Partial<AddForm> = {}): AddForm {
  return { ...initialAddForm('', ''), ...overrides };
}

function probeResult(overrides: Partial<ProbeResult> = {}): ProbeResult {
  return {
    url: 'https://h.test/a.bin',
    filename: 'a.bin',
    total_bytes: 1000,
    supports_ranges: true,
    suggested_chunks: 8,
    content_type: null,
    ...overrides,
  };
}

describe('the file name follows the URL until the user names the file', () => {
  it('follows every edit of the address while the user has not typed a name', () => {
    let f = form();
    for (const text of ['h', 'https://', 'https://cdn.test', 'https://cdn.test/a', 'https://cdn.test/a.zip']) f = withUrl(f, text);
    expect(f.filename).toBe('a.zip');
    f = withUrl(f, 'https://cdn.test/dir/');
    expect(f.filename).toBe('');
    f = withUrl(f, 'https://cdn.test/dir/b.tar.gz?mirror=2');
    expect(f.filename).toBe('b.tar.gz');
  });

  it('never overwrites a typed name, and follows again once the field is emptied', () => {
    let f = withUrl(form(), 'https://cdn.test/a.zip');
    f = withTypedName(f, 'mine.zip');
    f = withUrl(f, 'https://cdn.test/other.zip');
    expect(f.filename).toBe('mine.zip');
    f = withTypedName(f, '');
    f = withUrl(f, 'https://cdn.test/third.zip');
    expect(f.filename).toBe('third.zip');
  });

  it('keeps a name that a probe supplied, even when it equals the address name', () => {
    let f = withUrl(form(), 'https://cdn.test/a.zip');
    f = withProbeAnswer(f, probeResult({ filename: 'a.zip' }));
    f = withUrl(f, 'https://cdn.test/b.zip');
    expect(f.filename).toBe('a.zip');
  });

  it('takes the name of an initial URL on opening, query cut off', () => {
    const f = openedAddForm(form({ filename: 'old', url: 'old' }), 'https://cdn.test/isos/file.iso?sig=1', '/dl');
    expect(f).toMatchObject({ url: 'https://cdn.test/isos/file.iso?sig=1', filename: 'file.iso', folder: '/dl' });
  });
});

describe('withPastedText', () => {
  it('ignores clipboard text that is not an http or https address', () => {
    const before = form({ url: 'https://kept.test/x', filename: 'x' });
    for (const text of ['ftp://h/b.zip', 'HTTPS://h/b.zip', ' https://h/b.zip', 'hello']) {
      expect(withPastedText(before, text)).toBe(before);
    }
  });

  it('takes an https address whole and fills an empty name from it', () => {
    expect(withPastedText(form(), 'https://h.test/files/b.zip\n')).toMatchObject({ url: 'https://h.test/files/b.zip\n', filename: 'b.zip' });
  });
});

describe('withProbeAnswer', () => {
  it.each([
    ['a name and a chunk count replace the form values', { filename: 'real.iso', suggested_chunks: 4 }, 'real.iso', 4],
    ['an empty name keeps the typed one', { filename: '', suggested_chunks: 4 }, 'typed.bin', 4],
    ['suggested_chunks 0 keeps the chunk count', { filename: 'real.iso', suggested_chunks: 0 }, 'real.iso', 10],
  ])('%s', (_, answer, filename, chunks) => {
    const f = withProbeAnswer(withTypedName(form({ chunks: 10 }), 'typed.bin'), probeResult(answer));
    expect(f.filename).toBe(filename);
    expect(f.chunks).toBe(chunks);
    expect(f.probe).not.toBeNull();
  });
});

describe('probeSizeText', () => {
  it.each([
    [1536, '1.5 KB'],
    [1023, '1023.0 B'],
    [1048576, '1.0 MB'],
    [0, 'Unknown size'],
    [-5, 'Unknown size'],
    [null, 'Unknown size'],
  ])('%s bytes read "%s"', (bytes, text) => {
    expect(probeSizeText(bytes)).toBe(text);
  });
});

describe('buildAddRequest', () => {
  const NOW = Date.UTC(2030, 0, 1, 12, 0);
  const url = 'https://h.test/a.zip';

  it.each([
    ['an empty URL', form(), 'Please enter a valid download URL'],
    ['a URL of blanks', form({ url: ' \t ' }), 'Please enter a valid download URL'],
    ['no schedule time', form({ url, scheduleOn: true }), 'Please specify a schedule time'],
    ['an unreadable time', form({ url, scheduleOn: true, scheduleTime: '2030-02-31T10:00' }), 'Scheduled time must be in the future'],
    ['a time one minute ago', form({ url, scheduleOn: true, scheduleTime: localText(NOW - 60_000) }), 'Scheduled time must be in the future'],
    ['the present minute', form({ url, scheduleOn: true, scheduleTime: localText(NOW) }), 'Scheduled time must be in the future'],
  ])('refuses %s', (_, f, error) => {
    expect(buildAddRequest(f, NOW)).toEqual({ error });
  });

  it('leaves out blank name and folder keys and sends the chunk count unclamped', () => {
    const outcome = buildAddRequest(form({ url: `  ${url} `, filename: '  ', folder: '\t', chunks: 24 }), NOW);
    expect(outcome).toEqual({ request: { url, chunks_count: 24, start_now: true, scheduled_at: null } });
    expect(Object.keys('request' in outcome ? outcome.request : {})).not.toContain('filename');
  });

  it('trims the name and folder it sends', () => {
    const outcome = buildAddRequest(form({ url, filename: ' a b.zip ', folder: ' /home/u/My Files ', chunks: 8 }), NOW);
    expect(outcome).toEqual({
      request: { url, filename: 'a b.zip', save_dir: '/home/u/My Files', chunks_count: 8, start_now: true, scheduled_at: null },
    });
  });

  it('sends a future local time as epoch milliseconds, not started now', () => {
    const at = NOW + 3_600_000;
    const outcome = buildAddRequest(form({ url, scheduleOn: true, scheduleTime: localText(at) }), NOW);
    expect(outcome).toMatchObject({ request: { start_now: false, scheduled_at: at } });
  });

  it('ignores a stale time while the schedule switch is off', () => {
    const outcome = buildAddRequest(form({ url, scheduleOn: false, scheduleTime: 'garbage' }), NOW);
    expect(outcome).toMatchObject({ request: { start_now: true, scheduled_at: null } });
  });
});

/** The text a local date-time field shows for `ms`, to the minute. */
function localText(ms: number): string {
  const d = new Date(ms);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:${two(d.getMinutes())}`;
}
