// Finds the records of a list answer in its UTF-8 bytes without parsing them. A poll's answer
// mostly repeats the last one byte for byte; comparing each record's bytes with the same record's
// bytes last time finds what changed, and only that is parsed. Parsing every record of a long
// list on every poll made megabytes of objects that the next poll threw away.

/** The records of `{"ok":true,"value":[...]}`: record i is bytes[starts[i], ends[i]). */
export interface ListRecords {
  bytes: Uint8Array;
  starts: Int32Array;
  ends: Int32Array;
}

const QUOTE = 0x22;
const BACKSLASH = 0x5c;
const COMMA = 0x2c;
const COLON = 0x3a;
const OPEN_BRACE = 0x7b;
const CLOSE_BRACE = 0x7d;
const OPEN_BRACKET = 0x5b;
const CLOSE_BRACKET = 0x5d;

const decoder = new TextDecoder();

function skipSpace(b: Uint8Array, i: number): number {
  while (i < b.length) {
    const c = b[i]!;
    if (c !== 0x20 && c !== 0x0a && c !== 0x0d && c !== 0x09) break;
    i++;
  }
  return i;
}

/** The position after the string that opens at i, or -1. */
function endOfString(b: Uint8Array, i: number): number {
  for (i++; i < b.length; i++) {
    const c = b[i]!;
    if (c === BACKSLASH) i++;
    else if (c === QUOTE) return i + 1;
  }
  return -1;
}

/**
 * The position after the value that starts at i, or -1. Brackets are only counted, not matched
 * by kind: a record whose text is not JSON fails when it is parsed.
 */
function endOfValue(b: Uint8Array, i: number): number {
  const first = b[i];
  if (first === QUOTE) return endOfString(b, i);
  if (first === OPEN_BRACE || first === OPEN_BRACKET) {
    let depth = 0;
    while (i < b.length) {
      const c = b[i]!;
      if (c === QUOTE) {
        i = endOfString(b, i);
        if (i < 0) return -1;
        continue;
      }
      if (c === OPEN_BRACE || c === OPEN_BRACKET) depth++;
      else if (c === CLOSE_BRACE || c === CLOSE_BRACKET) {
        depth--;
        if (depth === 0) return i + 1;
      }
      i++;
    }
    return -1;
  }
  // A number, true, false or null: up to the next delimiter.
  const start = i;
  while (i < b.length) {
    const c = b[i]!;
    if (c === COMMA || c === CLOSE_BRACE || c === CLOSE_BRACKET || c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09) break;
    i++;
  }
  return i > start ? i : -1;
}

function parseSlice(b: Uint8Array, start: number, end: number): unknown {
  return JSON.parse(decoder.decode(b.subarray(start, end)));
}

/**
 * The records of an answer whose `ok` is true and whose `value` is a list; null for any other
 * answer, or for text this scanner cannot follow (the caller then parses the whole text).
 */
export function scanListReply(bytes: Uint8Array): ListRecords | null {
  try {
    let i = skipSpace(bytes, 0);
    if (bytes[i] !== OPEN_BRACE) return null;
    i = skipSpace(bytes, i + 1);
    let ok: unknown;
    let records: { starts: number[]; ends: number[] } | null = null;
    let valueSeen = false;
    while (bytes[i] !== CLOSE_BRACE) {
      if (bytes[i] !== QUOTE) return null;
      const keyEnd = endOfString(bytes, i);
      if (keyEnd < 0) return null;
      const key = parseSlice(bytes, i, keyEnd);
      i = skipSpace(bytes, keyEnd);
      if (bytes[i] !== COLON) return null;
      i = skipSpace(bytes, i + 1);
      const start = i;
      if (key === 'value') {
        valueSeen = true;
        records = null;
        if (bytes[i] === OPEN_BRACKET) {
          records = { starts: [], ends: [] };
          i = skipSpace(bytes, i + 1);
          if (bytes[i] === CLOSE_BRACKET) {
            i++;
          } else {
            for (;;) {
              const end = endOfValue(bytes, i);
              if (end < 0) return null;
              records.starts.push(i);
              records.ends.push(end);
              i = skipSpace(bytes, end);
              if (bytes[i] === CLOSE_BRACKET) {
                i++;
                break;
              }
              if (bytes[i] !== COMMA) return null;
              i = skipSpace(bytes, i + 1);
            }
          }
        } else {
          i = endOfValue(bytes, i);
        }
      } else {
        i = endOfValue(bytes, i);
        if (i >= 0 && key === 'ok') ok = parseSlice(bytes, start, i);
      }
      if (i < 0) return null;
      i = skipSpace(bytes, i);
      if (bytes[i] === COMMA) {
        i = skipSpace(bytes, i + 1);
        if (bytes[i] !== QUOTE) return null;
      } else if (bytes[i] !== CLOSE_BRACE) {
        return null;
      }
    }
    if (skipSpace(bytes, i + 1) !== bytes.length) return null;
    if (ok !== true || !valueSeen || records === null) return null;
    return { bytes, starts: Int32Array.from(records.starts), ends: Int32Array.from(records.ends) };
  } catch {
    return null;
  }
}

const ID_HEAD = [OPEN_BRACE, QUOTE, 0x69, 0x64, QUOTE, COLON, QUOTE]; // {"id":"

/**
 * The record's id when it starts `{"id":"` with a plain text (the host writes records so), else
 * undefined: the caller then reads the id from the parsed record.
 */
export function quickId(records: ListRecords, index: number): string | undefined {
  const { bytes } = records;
  const start = records.starts[index]!;
  const end = records.ends[index]!;
  if (end - start < ID_HEAD.length) return undefined;
  for (let k = 0; k < ID_HEAD.length; k++) if (bytes[start + k] !== ID_HEAD[k]) return undefined;
  let id = '';
  for (let i = start + ID_HEAD.length; i < end; i++) {
    const c = bytes[i]!;
    if (c === QUOTE) return id;
    if (c === BACKSLASH || c >= 0x80) return undefined;
    id += String.fromCharCode(c);
  }
  return undefined;
}

/** Whether record i of `a` and record j of `b` are the same bytes. */
export function sameRecord(a: ListRecords, i: number, b: ListRecords, j: number): boolean {
  let p = a.starts[i]!;
  const end = a.ends[i]!;
  let q = b.starts[j]!;
  if (end - p !== b.ends[j]! - q) return false;
  const x = a.bytes;
  const y = b.bytes;
  for (; p < end; p++, q++) if (x[p] !== y[q]) return false;
  return true;
}

/** Record i, parsed. Throws on text that is not JSON. */
export function parseRecord(records: ListRecords, index: number): unknown {
  return parseSlice(records.bytes, records.starts[index]!, records.ends[index]!);
}
