import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { deferred, type Deferred } from '../test/deferred';
import type { BatchUrlItem, QueueSettings } from '../types';
import { ImportDialog, type ImportDialogProps } from './ImportDialog';

const SETTINGS: QueueSettings = {
  max_concurrent_downloads: 3,
  default_chunks_count: 16,
  default_save_dir: '/home/u/Downloads',
  speed_limit_kbps: null,
  auto_start: true,
  show_completion_notification: true,
  play_completion_sound: true,
};

const row = (url: string, filename: string, valid = true): BatchUrlItem => ({ url, filename, valid });

const MIXED: BatchUrlItem[] = [
  row('https://h.test/a.zip', 'a.zip'),
  row('not a url', 'download_2.bin', false),
  row('https://h.test/b.iso', 'b.iso'),
  row('ftp://h.test/c', 'c', false),
  row('http://h.test/d', 'd'),
];

/** A service whose list parses the test answers by hand, in any order. */
function setup(overrides: Partial<ImportDialogProps> = {}, settings: Partial<QueueSettings> = {}) {
  const parses: { text: string; answer: Deferred<BatchUrlItem[]> }[] = [];
  const service = {
    getSettings: vi.fn(() => Promise.resolve({ ...SETTINGS, ...settings })),
    importUrlList: vi.fn((text: string) => {
      const answer = deferred<BatchUrlItem[]>();
      parses.push({ text, answer });
      return answer.promise;
    }),
    selectFolder: vi.fn(() => Promise.resolve<string | null>('/picked')),
  };
  const onAddBatch = vi.fn();
  const onClose = vi.fn();
  let props: ImportDialogProps = { isOpen: true, onClose, onAddBatch, defaultSaveDir: '/home/u/Downloads', service, ...overrides };
  const view = render(<ImportDialog {...props} />);
  const rerender = (change: Partial<ImportDialogProps>) => {
    props = { ...props, ...change };
    view.rerender(<ImportDialog {...props} />);
  };
  return { service, parses, onAddBatch, onClose, rerender };
}

async function settle() {
  await act(async () => {});
}

const listField = () => screen.getByLabelText<HTMLTextAreaElement>('Or paste download URLs directly below:');
const edit = (text: string) => fireEvent.change(listField(), { target: { value: text } });
const enqueueButton = () => screen.getByRole('button', { name: /^Import & Enqueue/ });

describe('parsing as the user edits', () => {
  it('applies only the answer of the latest parse, whatever order the answers come in', async () => {
    const { parses } = setup();
    edit('https://h.test/a.zip');
    edit('https://h.test/a.zip\nhttps://h.test/b.iso');
    expect(parses.map((p) => p.text)).toEqual(['https://h.test/a.zip', 'https://h.test/a.zip\nhttps://h.test/b.iso']);

    parses[1]!.answer.resolve([row('https://h.test/a.zip', 'a.zip'), row('https://h.test/b.iso', 'b.iso')]);
    await settle();
    parses[0]!.answer.resolve([row('https://h.test/a.zip', 'a.zip')]);
    await settle();
    expect(screen.getAllByTestId('preview-row')).toHaveLength(2);
    expect(enqueueButton()).toHaveTextContent('Import & Enqueue (2)');
  });

  it('reports a failure of the latest parse only, and keeps the rows shown', async () => {
    const { parses } = setup();
    edit('one');
    parses[0]!.answer.resolve(MIXED);
    await settle();
    edit('two');
    edit('three');
    parses[1]!.answer.reject('stale failure');
    await settle();
    expect(screen.queryByRole('alert')).toBeNull();
    parses[2]!.answer.reject('File is not valid UTF-8');
    await settle();
    expect(screen.getByRole('alert')).toHaveTextContent('Failed to parse URL list: File is not valid UTF-8');
    expect(screen.getAllByTestId('preview-row')).toHaveLength(5);
    edit('four');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('parses an emptied text area, and with no rows the counts and preview go', async () => {
    const { parses } = setup();
    edit('x');
    parses[0]!.answer.resolve(MIXED);
    await settle();
    expect(screen.getByTestId('row-counts')).toHaveTextContent('3 valid, 2 invalid');
    edit('');
    expect(parses[1]!.text).toBe('');
    parses[1]!.answer.resolve([]);
    await settle();
    expect(screen.queryByTestId('row-counts')).toBeNull();
    expect(screen.queryByTestId('preview')).toBeNull();
  });

  it('drops a parse still running from the previous opening', async () => {
    const { parses, rerender } = setup();
    edit('old list');
    rerender({ isOpen: false });
    rerender({ isOpen: true });
    await settle();
    parses[0]!.answer.resolve(MIXED);
    await settle();
    expect(listField().value).toBe('');
    expect(screen.queryByTestId('preview')).toBeNull();
  });
});

describe('counts, preview and the batch', () => {
  it('shows 3 valid and 2 invalid rows and sends the 3 valid ones with the options', async () => {
    const { parses, onAddBatch, onClose } = setup({}, { default_chunks_count: 8 });
    await settle();
    edit('list');
    parses[0]!.answer.resolve(MIXED);
    await settle();
    expect(screen.getByTestId('row-counts')).toHaveTextContent('3 valid, 2 invalid');
    expect(screen.getByTestId('ready-count')).toHaveTextContent('3 files ready to enqueue');
    const preview = screen.getAllByTestId('preview-row');
    expect(preview.map((r) => r.textContent)).toEqual(['1https://h.test/a.zipa.zip', '2not a urldownload_2.bin', '3https://h.test/b.isob.iso', '4ftp://h.test/cc', '5http://h.test/dd']);
    expect(screen.getByTitle('https://h.test/b.iso')).toBeInTheDocument();

    fireEvent.change(screen.getByLabelText('Chunks per File (8–16x)'), { target: { value: '12' } });
    fireEvent.change(screen.getByLabelText('Target Folder'), { target: { value: ' /data/in ' } });
    fireEvent.click(screen.getByLabelText('Add to Queue as Paused/Queued'));
    fireEvent.click(enqueueButton());
    expect(onAddBatch).toHaveBeenCalledWith(
      ['https://h.test/a.zip', 'https://h.test/b.iso', 'http://h.test/d'].map((url, i) => ({
        url,
        filename: ['a.zip', 'b.iso', 'd'][i],
        save_dir: ' /data/in ',
        chunks_count: 12,
        start_now: false,
        scheduled_at: null,
      })),
    );
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('disables the button while no row is valid', async () => {
    const { parses } = setup();
    expect(screen.getByTestId('ready-count')).toHaveTextContent('No URLs selected');
    edit('nope');
    parses[0]!.answer.resolve([row('nope', 'download_1.bin', false)]);
    await settle();
    expect(screen.getByTestId('row-counts')).toHaveTextContent('0 valid, 1 invalid');
    expect(screen.getByTestId('ready-count')).toHaveTextContent('No URLs selected');
    expect(enqueueButton()).toBeDisabled();
    expect(enqueueButton()).toHaveTextContent('Import & Enqueue (0)');
  });

  it('sends a settings chunk count that no entry offers, showing no entry, and empty folders as empty text', async () => {
    const { parses, onAddBatch } = setup({ defaultSaveDir: '' }, { default_chunks_count: 24 });
    await settle();
    expect(screen.getByLabelText<HTMLSelectElement>('Chunks per File (8–16x)').selectedIndex).toBe(-1);
    edit('x');
    parses[0]!.answer.resolve([row('https://h.test/a.zip', 'a.zip')]);
    await settle();
    expect(screen.getByLabelText<HTMLSelectElement>('Chunks per File (8–16x)').selectedIndex).toBe(-1);
    fireEvent.click(enqueueButton());
    expect(onAddBatch).toHaveBeenCalledWith([expect.objectContaining({ chunks_count: 24, save_dir: '', start_now: true })]);
  });
});

describe('reading a list file', () => {
  // jsdom's FileReader answers from Node's event loop, which on a loaded machine can take longer
  // than vi.waitFor's default second: the waits get room (a read that never ends still fails).
  const read = { timeout: 15_000 };
  const file = () => new File(['https://h.test/a.zip\nhttps://h.test/b.zip\n'], 'list.txt', { type: 'text/plain' });

  it('puts a chosen file into the text area and parses it', async () => {
    const { parses } = setup();
    fireEvent.change(screen.getByTestId('list-file'), { target: { files: [file()] } });
    await vi.waitFor(() => expect(parses).toHaveLength(1), read);
    expect(parses[0]!.text).toBe('https://h.test/a.zip\nhttps://h.test/b.zip\n');
    // The field may draw the text a render after the parse starts.
    await vi.waitFor(() => expect(listField().value).toBe('https://h.test/a.zip\nhttps://h.test/b.zip\n'), read);
  });

  it('reads the first file dropped on the drop zone, whatever its extension, and keeps the drop from the page', async () => {
    const { parses } = setup();
    const other = new File(['ignored'], 'second.txt');
    const dropped = new File(['https://h.test/x.bin'], 'urls.dat');
    const event = new Event('drop', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'dataTransfer', { value: { files: [dropped, other] } });
    const reachedWindow = vi.fn();
    window.addEventListener('drop', reachedWindow);
    fireEvent(screen.getByTestId('drop-zone'), event);
    window.removeEventListener('drop', reachedWindow);
    expect(event.defaultPrevented).toBe(true);
    expect(reachedWindow).not.toHaveBeenCalled();
    await vi.waitFor(() => expect(parses).toHaveLength(1), read);
    expect(parses[0]!.text).toBe('https://h.test/x.bin');
  });
});

describe('opening and closing', () => {
  it('resets the list, folder and start choice on each opening, and closes on Escape but not on the backdrop', async () => {
    const { parses, onClose, rerender } = setup();
    edit('x');
    parses[0]!.answer.resolve(MIXED);
    await settle();
    fireEvent.change(screen.getByLabelText('Target Folder'), { target: { value: '/elsewhere' } });
    fireEvent.click(screen.getByLabelText('Add to Queue as Paused/Queued'));
    fireEvent.click(screen.getByTestId('dialog-backdrop'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);

    rerender({ isOpen: false });
    rerender({ isOpen: true });
    expect(listField().value).toBe('');
    expect(screen.queryByTestId('preview')).toBeNull();
    expect(screen.getByLabelText<HTMLInputElement>('Target Folder').value).toBe('/home/u/Downloads');
    expect(screen.getByLabelText<HTMLInputElement>('Start Downloading Immediately').checked).toBe(true);
  });
});
