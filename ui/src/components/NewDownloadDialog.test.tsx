import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../test/deferred';
import type { ProbeResult, QueueSettings } from '../types';
import { NewDownloadDialog, type NewDownloadDialogProps } from './NewDownloadDialog';

const SETTINGS: QueueSettings = {
  max_concurrent_downloads: 3,
  default_chunks_count: 8,
  default_save_dir: '/home/u/Downloads',
  speed_limit_kbps: null,
  auto_start: true,
  show_completion_notification: true,
  play_completion_sound: true,
};

const PROBE: ProbeResult = {
  url: 'https://h.test/a.bin',
  filename: 'server-name.bin',
  total_bytes: 1536,
  supports_ranges: true,
  suggested_chunks: 6,
  content_type: null,
};

function setup(overrides: Partial<NewDownloadDialogProps> = {}, settings: Partial<QueueSettings> = {}) {
  const service = {
    getSettings: vi.fn(() => Promise.resolve({ ...SETTINGS, ...settings })),
    probeUrl: vi.fn((url: string) => Promise.resolve({ ...PROBE, url })),
    selectFolder: vi.fn((start?: string | null) => Promise.resolve<string | null>(start ? `${start}/picked` : null)),
  };
  const onAddDownload = vi.fn();
  const onClose = vi.fn();
  let props: NewDownloadDialogProps = {
    isOpen: true,
    onClose,
    onAddDownload,
    defaultSaveDir: '',
    initialUrl: '',
    service,
    ...overrides,
  };
  const view = render(<NewDownloadDialog {...props} />);
  const rerender = (change: Partial<NewDownloadDialogProps>) => {
    props = { ...props, ...change };
    view.rerender(<NewDownloadDialog {...props} />);
  };
  return { service, onAddDownload, onClose, rerender };
}

/** Lets pending service answers arrive. */
async function settle() {
  await act(async () => {});
}

const urlField = () => screen.getByLabelText<HTMLInputElement>('Download URL');
const nameField = () => screen.getByLabelText<HTMLInputElement>('Save As Filename');
const folderField = () => screen.getByLabelText<HTMLInputElement>('Storage & Location');
const slider = () => screen.getByLabelText<HTMLInputElement>('Parallel Chunks (Connections)');
const type = (field: HTMLElement, value: string) => fireEvent.change(field, { target: { value } });
const startButton = () => screen.getByRole('button', { name: 'Start Multi-Chunk Download' });

function localText(ms: number): string {
  const d = new Date(ms);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:${two(d.getMinutes())}`;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('opening', () => {
  it('fills the URL and name from an initial URL, focuses the URL, and starts blank when next opened from the button', async () => {
    const { rerender } = setup({ initialUrl: 'https://cdn.test/isos/file.iso?token=1', defaultSaveDir: '/home/u/Downloads' });
    await settle();
    expect(urlField().value).toBe('https://cdn.test/isos/file.iso?token=1');
    expect(nameField().value).toBe('file.iso');
    expect(folderField().value).toBe('/home/u/Downloads');
    expect(document.activeElement).toBe(urlField());

    rerender({ isOpen: false, initialUrl: '' });
    expect(screen.queryByRole('dialog')).toBeNull();
    rerender({ isOpen: true });
    await settle();
    expect(urlField().value).toBe('');
    expect(nameField().value).toBe('');
  });

  it('keeps the chunk count between openings when the settings cannot be read', async () => {
    const { service, rerender } = setup();
    await settle();
    type(slider(), '3');
    rerender({ isOpen: false });
    service.getSettings.mockRejectedValueOnce('settings unavailable');
    rerender({ isOpen: true });
    await settle();
    expect(screen.getByTestId('chunk-badge')).toHaveTextContent('3 Streams');
  });

  it('takes a settings chunk count outside the slider range and sends it unclamped', async () => {
    const { onAddDownload } = setup({}, { default_chunks_count: 24 });
    await settle();
    expect(screen.getByTestId('chunk-badge')).toHaveTextContent('24 Streams (3x–5x Speed Gain)');
    expect(slider().value).toBe('16');
    type(urlField(), 'https://h.test/a.zip');
    fireEvent.click(startButton());
    expect(onAddDownload).toHaveBeenCalledWith(expect.objectContaining({ chunks_count: 24 }));
  });
});

describe('the request', () => {
  it('leaves out blank name and folder keys, hands the request over and closes at once', async () => {
    const { onAddDownload, onClose } = setup();
    await settle();
    type(urlField(), '  https://h.test/dir/  ');
    type(folderField(), '   ');
    fireEvent.click(startButton());
    expect(onAddDownload).toHaveBeenCalledTimes(1);
    expect(onAddDownload.mock.calls[0]![0]).toStrictEqual({ url: 'https://h.test/dir/', chunks_count: 8, start_now: true, scheduled_at: null });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('refuses a blank URL with a message and sends nothing', async () => {
    const { onAddDownload, onClose } = setup();
    type(urlField(), '   ');
    fireEvent.submit(urlField());
    expect(screen.getByRole('alert')).toHaveTextContent('Please enter a valid download URL');
    type(urlField(), 'https://h.test/a.zip');
    expect(screen.getByRole('alert')).toHaveTextContent('Please enter a valid download URL');
    expect(onAddDownload).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
  });

  it('schedules only a time in the future, sent as local epoch milliseconds', async () => {
    const { onAddDownload } = setup();
    type(urlField(), 'https://h.test/a.zip');
    fireEvent.click(screen.getByLabelText('Schedule Download Later'));
    const submit = screen.getByRole('button', { name: 'Queue & Schedule' });

    fireEvent.click(submit);
    expect(screen.getByRole('alert')).toHaveTextContent('Please specify a schedule time');
    const time = screen.getByLabelText<HTMLInputElement>('Specify exact time to start');
    type(time, localText(Date.now() - 60_000));
    fireEvent.click(submit);
    expect(screen.getByRole('alert')).toHaveTextContent('Scheduled time must be in the future');
    expect(onAddDownload).not.toHaveBeenCalled();

    const at = Date.now() + 2 * 3_600_000;
    type(time, localText(at));
    fireEvent.click(submit);
    const minute = Math.floor(at / 60_000) * 60_000;
    expect(onAddDownload).toHaveBeenCalledWith(expect.objectContaining({ start_now: false, scheduled_at: minute }));
  });
});

describe('the file name', () => {
  it('follows the typed URL, then keeps a name the user typed', () => {
    const { onAddDownload } = setup();
    for (const text of ['h', 'https://h.test', 'https://h.test/a', 'https://h.test/a.zip']) type(urlField(), text);
    expect(nameField().value).toBe('a.zip');
    type(nameField(), 'mine.zip');
    type(urlField(), 'https://h.test/b.zip');
    expect(nameField().value).toBe('mine.zip');
    fireEvent.click(startButton());
    expect(onAddDownload).toHaveBeenCalledWith(expect.objectContaining({ url: 'https://h.test/b.zip', filename: 'mine.zip' }));
  });
});

describe('probing', () => {
  it('shows the answer, and a name and chunk count only when the server gives them', async () => {
    const { service } = setup();
    await settle();
    expect(screen.getByRole('button', { name: 'Probe' })).toBeDisabled();
    type(urlField(), ' https://h.test/a.bin ');
    type(nameField(), 'typed.bin');
    const answer = deferred<ProbeResult>();
    service.probeUrl.mockReturnValueOnce(answer.promise);
    fireEvent.click(screen.getByRole('button', { name: 'Probe' }));
    expect(service.probeUrl).toHaveBeenCalledWith('https://h.test/a.bin');
    expect(screen.getByRole('button', { name: 'Probing...' })).toBeDisabled();

    answer.resolve({ ...PROBE, filename: '', total_bytes: 0, supports_ranges: false, suggested_chunks: 0 });
    await settle();
    const panel = screen.getByTestId('probe-panel');
    expect(panel).toHaveTextContent('Size: Unknown size');
    expect(panel).toHaveTextContent('Range Requests: Single stream fallback');
    expect(nameField().value).toBe('typed.bin');
    expect(screen.getByTestId('chunk-badge')).toHaveTextContent('8 Streams');

    fireEvent.click(screen.getByRole('button', { name: 'Probe' }));
    await settle();
    expect(screen.getByTestId('probe-panel')).toHaveTextContent('Size: 1.5 KB');
    expect(screen.getByTestId('probe-panel')).toHaveTextContent('Supported (8–16x multi-chunk ready)');
    expect(nameField().value).toBe('server-name.bin');
    expect(screen.getByTestId('chunk-badge')).toHaveTextContent('6 Streams');
  });

  it('reports a failed probe and keeps the earlier answer on show', async () => {
    const { service } = setup();
    type(urlField(), 'https://h.test/a.bin');
    fireEvent.click(screen.getByRole('button', { name: 'Probe' }));
    await settle();
    service.probeUrl.mockRejectedValueOnce('Connection refused');
    fireEvent.click(screen.getByRole('button', { name: 'Probe' }));
    await settle();
    expect(screen.getByRole('alert')).toHaveTextContent('Probe failed: Connection refused');
    expect(screen.getByTestId('probe-panel')).toHaveTextContent('Size: 1.5 KB');
    expect(screen.getByRole('button', { name: 'Probe' })).toBeEnabled();
  });
});

describe('clipboard and folder', () => {
  function stubClipboard(readText: () => Promise<string>) {
    vi.stubGlobal('navigator', { ...navigator, clipboard: { readText } });
  }

  it('pastes only http and https addresses, and fills an empty name', async () => {
    setup();
    stubClipboard(() => Promise.resolve('just some notes'));
    fireEvent.click(screen.getByRole('button', { name: 'Paste from Clipboard' }));
    await settle();
    expect(urlField().value).toBe('');

    stubClipboard(() => Promise.resolve('https://h.test/files/b.zip'));
    fireEvent.click(screen.getByRole('button', { name: 'Paste from Clipboard' }));
    await settle();
    expect(urlField().value).toBe('https://h.test/files/b.zip');
    expect(nameField().value).toBe('b.zip');
  });

  it('logs a clipboard that cannot be read and changes nothing', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    setup();
    stubClipboard(() => Promise.reject(new Error('denied')));
    fireEvent.click(screen.getByRole('button', { name: 'Paste from Clipboard' }));
    await settle();
    expect(errors).toHaveBeenCalledWith('Clipboard access failed', expect.any(Error));
    expect(urlField().value).toBe('');
  });

  it('browses from the typed folder, else the default; a cancelled or failed pick changes nothing', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { service } = setup({ defaultSaveDir: '/home/u/Downloads' });
    const browse = screen.getByRole('button', { name: 'Browse' });
    type(folderField(), '');
    fireEvent.click(browse);
    await settle();
    expect(service.selectFolder).toHaveBeenLastCalledWith('/home/u/Downloads');
    expect(folderField().value).toBe('/home/u/Downloads/picked');

    service.selectFolder.mockResolvedValueOnce(null);
    fireEvent.click(browse);
    await settle();
    expect(service.selectFolder).toHaveBeenLastCalledWith('/home/u/Downloads/picked');
    service.selectFolder.mockRejectedValueOnce('portal unavailable');
    fireEvent.click(browse);
    await settle();
    expect(folderField().value).toBe('/home/u/Downloads/picked');
    expect(errors).toHaveBeenCalledWith('Folder picker error:', 'portal unavailable');
  });
});

describe('closing', () => {
  it('closes on Escape anywhere, the X and Cancel, but not on the backdrop; no key listener while closed', () => {
    const { onClose, rerender } = setup();
    fireEvent.click(screen.getByTestId('dialog-backdrop'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByTitle('Close (Esc)'));
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onClose).toHaveBeenCalledTimes(3);

    rerender({ isOpen: false });
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(3);
  });
});
