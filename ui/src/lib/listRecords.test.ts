import { describe, expect, it } from 'vitest';
import { parseRecord, quickId, sameRecord, scanListReply, type ListRecords } from './listRecords';

const bytes = (text: string) => new TextEncoder().encode(text);
const texts = (records: ListRecords) =>
  Array.from(records.starts, (start, i) => new TextDecoder().decode(records.bytes.subarray(start, records.ends[i])));

describe('scanListReply', () => {
  // Each case: the envelope's text and the records' texts, or null where the whole text must be
  // parsed instead (no list, or text the scanner does not follow).
  it.each<[string, string, string[] | null]>([
    ['an empty list', '{"ok":true,"value":[]}', []],
    ['an empty list with spaces', ' { "ok" : true , "value" : [ ] } \n', []],
    ['records as the host writes them', '{"ok":true,"value":[{"id":"a"},{"id":"b","n":1}]}', ['{"id":"a"}', '{"id":"b","n":1}']],
    ['brackets and braces inside texts', '{"ok":true,"value":[{"id":"a]}","u":"[{,"},{"id":"b"}]}', ['{"id":"a]}","u":"[{,"}', '{"id":"b"}']],
    ['escaped quotes and backslashes', '{"ok":true,"value":[{"id":"a\\"],"},{"p":"C:\\\\"}]}', ['{"id":"a\\"],"}', '{"p":"C:\\\\"}']],
    ['nested lists and objects', '{"ok":true,"value":[{"c":[{"i":0},{"i":[1,[2]]}]},[3,{"x":{}}]]}', ['{"c":[{"i":0},{"i":[1,[2]]}]}', '[3,{"x":{}}]']],
    ['scalars between spaces', '{"ok":true,"value":[ 1 , -2.5e3,null ,"s", true ]}', ['1', '-2.5e3', 'null', '"s"', 'true']],
    ['the value before ok', '{"value":[{"id":"a"}],"ok":true}', ['{"id":"a"}']],
    ['a failed command', '{"ok":false,"error":"Download not found"}', null],
    ['a value that is no list', '{"ok":true,"value":{"a":[1]}}', null],
    ['no value', '{"ok":true}', null],
    ['ok that is not true', '{"ok":1,"value":[]}', null],
    ['a text cut short', '{"ok":true,"value":[{"id":"a}]}', null],
    ['a list cut short', '{"ok":true,"value":[{"id":"a"}', null],
    ['a missing comma', '{"ok":true,"value":[{"id":"a"} {"id":"b"}]}', null],
    ['a trailing comma', '{"ok":true,"value":[{"id":"a"}],}', null],
    ['more after the envelope', '{"ok":true,"value":[]} x', null],
    ['no envelope', '[1,2]', null],
    ['nothing', '', null],
  ])('%s', (_, text, expected) => {
    const records = scanListReply(bytes(text));
    expect(records && texts(records)).toEqual(expected);
  });

  it('finds records in text with characters beyond ASCII', () => {
    const records = scanListReply(bytes('{"ok":true,"value":[{"id":"Ω","f":"😀 ]"},{"id":"b"}]}'))!;
    expect(records.starts.length).toBe(2);
    expect(parseRecord(records, 0)).toEqual({ id: 'Ω', f: '😀 ]' });
  });
});

describe('quickId and sameRecord', () => {
  const records = scanListReply(bytes('{"ok":true,"value":[{"id":"a-1","x":1},{"x":1,"id":"b"},{"id":"c\\"d"},{"id":"Ω"},{"id":"a-1","x":1},{"id":"a-1","x":2}]}'))!;

  it('reads a plain id at the head of a record and leaves any other to the parser', () => {
    expect(Array.from(records.starts, (_, i) => quickId(records, i))).toEqual(['a-1', undefined, undefined, undefined, 'a-1', 'a-1']);
  });

  it('compares records byte for byte', () => {
    expect(sameRecord(records, 0, records, 4)).toBe(true);
    expect(sameRecord(records, 0, records, 5)).toBe(false);
    expect(sameRecord(records, 0, records, 1)).toBe(false);
  });
});
