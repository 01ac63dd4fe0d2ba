import { describe, expect, it } from 'vitest';
import { type DroppedData, droppedLink, firstWebLine } from './droppedLink';

describe('firstWebLine', () => {
  it.each([
    ['one link', 'https://example.test/a.iso', 'https://example.test/a.iso'],
    ['blank and comment lines first', '\n   \n# mirrors\n// more\nhttps://example.test/a.iso\nhttp://b.test/', 'https://example.test/a.iso'],
    ['Windows line ends, trimmed', '\r\n  http://example.test/a.iso  \r\nhttps://b.test/\r\n', 'http://example.test/a.iso'],
    ['a link inside a line does not count', 'see https://example.test/a\nhttps://b.test/', 'https://b.test/'],
    ['no http line', 'ftp://example.test/a\nfile:///etc/passwd\n', null],
    ['upper-case scheme is not taken', 'HTTPS://example.test/a', null],
    ['empty', '', null],
  ])('%s', (_, text, expected) => {
    expect(firstWebLine(text)).toBe(expected);
  });
});

function drop(files: string[], text: string): DroppedData & { asked: string[] } {
  const asked: string[] = [];
  return {
    asked,
    files: files.map((content) => ({ text: () => Promise.resolve(content) })),
    getData(format: string) {
      asked.push(format);
      return text;
    },
  };
}

describe('droppedLink', () => {
  it('reads the dropped text when no file came', async () => {
    const data = drop([], '\n# list\nhttps://example.test/file.zip\n');
    expect(await droppedLink(data)).toBe('https://example.test/file.zip');
    expect(data.asked).toEqual(['text']);
  });

  it('takes the first file only, and then not the text, even when the file holds no link', async () => {
    const both = drop(['notes\r\nhttps://one.test/a\r\n', 'https://two.test/b'], 'https://text.test/c');
    expect(await droppedLink(both)).toBe('https://one.test/a');
    expect(both.asked).toEqual([]);
    expect(await droppedLink(drop(['no links here', 'https://two.test/b'], 'https://text.test/c'))).toBeNull();
  });

  it('treats a file that cannot be read as one without a link', async () => {
    const unreadable = { text: () => Promise.reject(new DOMException('gone', 'NotReadableError')) };
    expect(await droppedLink({ files: [unreadable], getData: () => 'https://text.test/c' })).toBeNull();
  });
});
