// The add dialog's form as plain data, and the rules that change it and turn it into a request.
// The dialog component only wires these to its fields and to the service.
import type { AddDownloadRequest, ProbeResult } from '../types';
import { formatBytes } from './format';
import { parseLocalDateTime } from './localTime';
import { fileNameFromUrl } from './urlFileName';

export interface AddForm {
  url: string;
  filename: string;
  /**
   * The name the form last put into the file-name field from the URL, or null when the field
   * holds a name that did not come from the URL (typed by the user or given by a probe). The
   * field follows the URL only while it is empty or still holds this value.
   */
  autoName: string | null;
  folder: string;
  chunks: number;
  scheduleOn: boolean;
  scheduleTime: string;
  probing: boolean;
  probe: ProbeResult | null;
  error: string | null;
}

export const INITIAL_CHUNKS = 12;

export function initialAddForm(initialUrl: string, defaultFolder: string): AddForm {
  return openedAddForm(
    {
      url: '',
      filename: '',
      autoName: null,
      folder: '',
      chunks: INITIAL_CHUNKS,
      scheduleOn: false,
      scheduleTime: '',
      probing: false,
      probe: null,
      error: null,
    },
    initialUrl,
    defaultFolder,
  );
}

function isWebAddress(text: string): boolean {
  return /^https?:\/\//i.test(text);
}

/** What opening the dialog resets; the chunk count and a running probe carry over. */
export function openedAddForm(form: AddForm, initialUrl: string, defaultFolder: string): AddForm {
  const name = initialUrl ? fileNameFromUrl(initialUrl) : '';
  return {
    ...form,
    url: initialUrl,
    filename: name,
    autoName: name,
    folder: defaultFolder,
    scheduleOn: false,
    scheduleTime: '',
    probe: null,
    error: null,
  };
}

/**
 * A new URL text (typed or pasted). An empty file-name field, or one that still holds the name
 * the form took from the previous URL, takes the name of the new one; a name of the user's own or
 * a probe's is never overwritten. Text that is not (yet) a web address gives no name.
 */
export function withUrl(form: AddForm, url: string): AddForm {
  const followed = form.filename === '' || form.filename === form.autoName;
  if (!followed) return { ...form, url };
  const trimmed = url.trim();
  const name = isWebAddress(trimmed) ? fileNameFromUrl(trimmed) : '';
  return { ...form, url, filename: name, autoName: name };
}

/** The user edits the file-name field: from now on it is their name, unless they empty it. */
export function withTypedName(form: AddForm, filename: string): AddForm {
  return { ...form, filename, autoName: filename === '' ? '' : null };
}

/** Clipboard text replaces the URL only when it is an http or https address; other text changes nothing. */
export function withPastedText(form: AddForm, text: string): AddForm {
  if (!text.startsWith('http://') && !text.startsWith('https://')) return form;
  return withUrl(form, text);
}

/** A probe answer is applied whatever happened to the form since the probe started. */
export function withProbeAnswer(form: AddForm, probe: ProbeResult): AddForm {
  const next: AddForm = { ...form, probe };
  if (probe.filename) {
    next.filename = probe.filename;
    next.autoName = null;
  }
  if (probe.suggested_chunks) next.chunks = probe.suggested_chunks;
  return next;
}

/** The probe panel's size: "Unknown size" when the server stated none. */
export function probeSizeText(totalBytes: number | null | undefined): string {
  if (typeof totalBytes !== 'number' || !(totalBytes > 0)) return 'Unknown size';
  return formatBytes(totalBytes);
}

export type AddSubmission = { request: AddDownloadRequest } | { error: string };

/** The request the form gives at `now`, or the text that stops the submission. */
export function buildAddRequest(form: AddForm, now: number): AddSubmission {
  const url = form.url.trim();
  if (url === '') return { error: 'Please enter a valid download URL' };
  let scheduledAt: number | null = null;
  if (form.scheduleOn) {
    if (form.scheduleTime === '') return { error: 'Please specify a schedule time' };
    const at = parseLocalDateTime(form.scheduleTime);
    if (!Number.isFinite(at) || at <= now) return { error: 'Scheduled time must be in the future' };
    scheduledAt = at;
  }
  const request: AddDownloadRequest = { url };
  const filename = form.filename.trim();
  if (filename !== '') request.filename = filename;
  const folder = form.folder.trim();
  if (folder !== '') request.save_dir = folder;
  request.chunks_count = form.chunks;
  request.start_now = !form.scheduleOn;
  request.scheduled_at = scheduledAt;
  return { request };
}
