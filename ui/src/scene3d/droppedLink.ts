// What a drop onto the 3D panel hands to the add dialog: the first http(s) line of the first
// dropped file, or of the dropped text when no file came.

/** The first line, trimmed, that begins with "http://" or "https://"; null when none does. */
export function firstWebLine(text: string): string | null {
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (line.startsWith('http://') || line.startsWith('https://')) return line;
  }
  return null;
}

/** The part of a drop's data the panel looks at. */
export interface DroppedData {
  files: ArrayLike<Pick<Blob, 'text'>>;
  getData(format: string): string;
}

/**
 * The link a drop carries, or null. A dropped file wins: only the first is read, and the text
 * data is not looked at then. A file that cannot be read counts as one without a link.
 */
export async function droppedLink(data: DroppedData): Promise<string | null> {
  const file = data.files.length > 0 ? data.files[0] : undefined;
  if (file) {
    try {
      return firstWebLine(await file.text());
    } catch {
      return null;
    }
  }
  return firstWebLine(data.getData('text'));
}
