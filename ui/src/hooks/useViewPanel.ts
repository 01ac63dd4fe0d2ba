import { useCallback, useState } from 'react';
import { useSidePanelFits } from './useSidePanelFits';

/**
 * Where the 3D panel stands: shown or hidden, beside the list or over the whole row. In a narrow
 * window the panel shows only over the whole row, never beside the list: opening it there covers
 * the list until the window is wide enough again, which takes the cover away.
 */
export function useViewPanel() {
  const sidePanelFits = useSidePanelFits();
  const [show3D, setShow3D] = useState(true);
  const [fullscreen3D, setFullscreen3D] = useState(false);
  const [coversList, setCoversList] = useState(false);
  const [wideBefore, setWideBefore] = useState(sidePanelFits);
  if (wideBefore !== sidePanelFits) {
    setWideBefore(sidePanelFits);
    if (sidePanelFits) setCoversList(false);
  }
  const panelFull = fullscreen3D || (coversList && !sidePanelFits);
  const panelShown = show3D && (panelFull || sidePanelFits);

  /** Shows the panel as the window allows: beside the list, or over it in a narrow window. */
  const open3D = useCallback(() => {
    setShow3D(true);
    if (!sidePanelFits) setCoversList(true);
  }, [sidePanelFits]);

  /** Shows the panel where it fits, without covering the list. */
  const reveal3D = useCallback(() => setShow3D(true), []);

  const hide3D = () => {
    setShow3D(false);
    setFullscreen3D(false);
    setCoversList(false);
  };

  const toggleFullscreen = () => {
    if (panelFull) {
      setFullscreen3D(false);
      setCoversList(false);
    } else {
      setFullscreen3D(true);
    }
  };

  return { panelShown, panelFull, open3D, reveal3D, hide3D, toggleFullscreen };
}
