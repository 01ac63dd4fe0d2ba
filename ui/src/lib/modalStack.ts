// The open modal layers, oldest first. Only the newest one takes keys (Tab, Escape): a dialog
// opened over another must not let the one below react to the same key press.

const open: object[] = [];

/** Puts `layer` on top; the returned function takes it off again, wherever it stands by then. */
export function pushModal(layer: object): () => void {
  open.push(layer);
  return () => {
    const at = open.lastIndexOf(layer);
    if (at >= 0) open.splice(at, 1);
  };
}

export function isTopModal(layer: object): boolean {
  return open.length > 0 && open[open.length - 1] === layer;
}
