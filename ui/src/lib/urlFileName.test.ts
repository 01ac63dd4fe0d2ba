import { describe, expect, it } from 'vitest';
import { fileNameFromUrl } from './urlFileName';

describe('fileNameFromUrl', () => {
  it.each([
    ['https://cdn.test/releases/file.iso?token=abc&x=/y', 'file.iso'],
    ['https://cdn.test/releases/', ''],
    ['https://cdn.test', 'cdn.test'],
    ['https://cdn.test/My%20File.zip', 'My%20File.zip'],
    ['https://cdn.test/get/file.iso#part/2', 'file.iso'],
    ['https://cdn.test/get/file.iso#part', 'file.iso'],
    ['https://cdn.test/file.zip?', 'file.zip'],
    ['https://cdn.test/dl?name=report.pdf', 'dl'],
    ['https://cdn.test/a.bin?q=1#frag/b.bin', 'a.bin'],
    ['https://cdn.test/#/route/page', ''],
    ['https://cdn.test?next=/x.zip', 'cdn.test'],
    ['', ''],
  ])('%s gives "%s"', (url, name) => {
    expect(fileNameFromUrl(url)).toBe(name);
  });
});
