import { type DragEvent, useState } from 'react';
import { droppedLink } from '../scene3d/droppedLink';

/** The look of a drop target while a link is dragged over it. */
export const DROP_RING = 'bg-sky-400/10 ring-4 ring-[#38BDF8] ring-inset';

/**
 * Makes an element a drop target for links: dragging over it highlights it, and a drop hands the
 * first http(s) line of the first file, or of the text, to `onLink`.
 */
export function useDropLink(onLink: (url: string) => void) {
  const [highlight, setHighlight] = useState(false);

  const onDragOver = (event: DragEvent) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
    setHighlight(true);
  };
  const onDragLeave = (event: DragEvent) => {
    // Moving onto one of the target's own children is no leaving.
    if (event.relatedTarget instanceof Node && event.currentTarget.contains(event.relatedTarget)) return;
    setHighlight(false);
  };
  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    setHighlight(false);
    // Read what the drop carries now: the data is out of reach once the handler returns.
    void droppedLink(event.dataTransfer).then((url) => {
      if (url !== null) onLink(url);
    });
  };

  return { highlight, dropHandlers: { onDragOver, onDragLeave, onDrop } };
}
