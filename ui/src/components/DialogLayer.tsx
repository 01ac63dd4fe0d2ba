import type { DownloadServiceApi } from '../services/downloadService';
import type { AddDownloadRequest, DownloadItem, QueueSettings } from '../types';
import { AboutDialog } from './AboutDialog';
import { FileDetailsDialog } from './FileDetailsDialog';
import { ImportDialog } from './ImportDialog';
import { NewDownloadDialog } from './NewDownloadDialog';
import { ScheduleDialog } from './ScheduleDialog';
import { SettingsDialog } from './SettingsDialog';

/** Open state of every dialog, as the application view keeps it. */
export interface DialogState {
  add: { open: boolean; initialUrl: string };
  importOpen: boolean;
  scheduleFor: DownloadItem | null;
  detailsFor: DownloadItem | null;
  settingsOpen: boolean;
  aboutOpen: boolean;
}

export const CLOSED_DIALOGS: DialogState = {
  add: { open: false, initialUrl: '' },
  importOpen: false,
  scheduleFor: null,
  detailsFor: null,
  settingsOpen: false,
  aboutOpen: false,
};

export interface DialogLayerProps {
  service: DownloadServiceApi;
  state: DialogState;
  defaultFolder: string;
  /** The theme text, which the settings dialog shows. */
  theme: string;
  /** Changes the open state; a dialog closes itself through it. */
  onChange: (change: Partial<DialogState>) => void;
  onAdd: (request: AddDownloadRequest) => void;
  onAddBatch: (items: AddDownloadRequest[]) => void;
  onSaveSchedule: (id: string, epochMillis: number) => void;
  onSettingsSaved: (settings: QueueSettings) => void;
}

/**
 * Where the dialogs mount. Each dialog stays mounted for the life of the page and draws nothing
 * while closed; the settings dialog joins the others here.
 */
export function DialogLayer(props: DialogLayerProps) {
  const { service, state, defaultFolder, onChange } = props;
  return (
    <>
      <NewDownloadDialog
        service={service}
        isOpen={state.add.open}
        initialUrl={state.add.initialUrl}
        defaultSaveDir={defaultFolder}
        onClose={() => onChange({ add: { open: false, initialUrl: '' } })}
        onAddDownload={props.onAdd}
      />
      <ImportDialog
        service={service}
        isOpen={state.importOpen}
        defaultSaveDir={defaultFolder}
        onClose={() => onChange({ importOpen: false })}
        onAddBatch={props.onAddBatch}
      />
      <ScheduleDialog
        isOpen={state.scheduleFor !== null}
        download={state.scheduleFor}
        onClose={() => onChange({ scheduleFor: null })}
        onSaveSchedule={props.onSaveSchedule}
      />
      <FileDetailsDialog
        service={service}
        isOpen={state.detailsFor !== null}
        download={state.detailsFor}
        onClose={() => onChange({ detailsFor: null })}
      />
      <AboutDialog isOpen={state.aboutOpen} onClose={() => onChange({ aboutOpen: false })} />
      <SettingsDialog
        service={service}
        isOpen={state.settingsOpen}
        theme={props.theme}
        onClose={() => onChange({ settingsOpen: false })}
        onSettingsUpdated={props.onSettingsSaved}
      />
    </>
  );
}
