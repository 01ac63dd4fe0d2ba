import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ENGLISH } from '../i18n/english';
import { LanguageProvider } from '../i18n/LanguageProvider';
import type { DownloadServiceApi } from '../services/downloadService';
import { deferred } from '../test/deferred';
import { makeItem } from '../test/fixtures';
import { EMPTY_STATS, type DownloadItem, type QueueSettings } from '../types';
import { APP_VERSION } from '../version';
import { App } from './App';

// jsdom has no WebGL; the 3D panel's scene is tested on its own.
vi.mock('../scene3d/chunkScene', () => ({
  createChunkScene: () => ({ show() {}, zoomIn() {}, zoomOut() {}, setAutoRotate() {}, dispose() {} }),
}));

const SETTINGS: QueueSettings = {
  max_concurrent_downloads: 3,
  default_chunks_count: 8,
  default_save_dir: '/home/u/Downloads',
  speed_limit_kbps: null,
  auto_start: true,
  show_completion_notification: true,
  play_completion_sound: true,
};

/** A service whose list the test changes between polls; every method is a spy. */
function fakeService(initial: DownloadItem[]) {
  const state = {
    list: initial,
    settings: { ...SETTINGS } as Partial<QueueSettings>,
    /** The page's listener for the host's notices, while it listens. */
    hostNotice: undefined as ((kind: string, detail: string) => void) | undefined,
  };
  const ok = () => vi.fn(() => Promise.resolve(true));
  const service = {
    getAllDownloads: vi.fn(() => Promise.resolve(state.list.map((d) => ({ ...d })))),
    getGlobalStats: vi.fn(() => Promise.resolve(EMPTY_STATS)),
    getSettings: vi.fn(() => Promise.resolve(state.settings as QueueSettings)),
    getDefaultSaveDir: vi.fn(() => Promise.resolve('/home/u/Downloads')),
    pauseDownload: ok(),
    resumeDownload: ok(),
    cancelDownload: ok(),
    cancelAll: ok(),
    pauseAll: ok(),
    resumeAll: ok(),
    clearCompleted: ok(),
    reorderQueue: ok(),
    scheduleDownload: ok(),
    calculateChecksum: vi.fn(() => Promise.resolve('d41d8cd98f00b204e9800998ecf8427e')),
    openDownloadFile: ok(),
    openDownloadFolder: ok(),
    onHostNotice: vi.fn((listener: (kind: string, detail: string) => void) => {
      state.hostNotice = listener;
      return () => {
        if (state.hostNotice === listener) state.hostNotice = undefined;
      };
    }),
  };
  return { state, service, api: service as unknown as DownloadServiceApi };
}

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function renderApp(list: DownloadItem[]) {
  const fake = fakeService(list);
  render(<App service={fake.api} />);
  await advance(0);
  return fake;
}

const notifications: { title: string; options?: NotificationOptions }[] = [];

class FakeNotification {
  static permission: NotificationPermission = 'granted';
  static requestPermission = vi.fn(() => Promise.resolve('granted' as NotificationPermission));
  constructor(title: string, options?: NotificationOptions) {
    notifications.push({ title, options });
  }
}

beforeEach(() => {
  vi.useFakeTimers();
  notifications.length = 0;
  window.localStorage.clear();
  document.documentElement.className = '';
  vi.stubGlobal('Notification', FakeNotification);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function rowIds(): string[] {
  return screen.queryAllByTestId('download-row').map((r) => r.getAttribute('data-id') ?? '');
}

describe('polling and completion', () => {
  it('polls at once and then every 600 ms', async () => {
    const { service } = await renderApp([makeItem({ id: 'a' })]);
    expect(service.getAllDownloads).toHaveBeenCalledTimes(1);
    expect(service.getGlobalStats).toHaveBeenCalledTimes(1);
    await advance(600);
    expect(service.getAllDownloads).toHaveBeenCalledTimes(2);
    expect(rowIds()).toEqual(['a']);
  });

  it('announces a download that completes later, once, and never one complete at the start', async () => {
    const { state } = await renderApp([
      makeItem({ id: 'old', filename: 'old.bin', status: 'Completed' }),
      makeItem({ id: 'new', filename: 'new.bin', status: 'Downloading' }),
    ]);
    expect(screen.queryByTestId('notice')).toBeNull();
    state.list = state.list.map((d) => ({ ...d, status: 'Completed' as const }));
    await advance(600);
    const notice = screen.getByTestId('notice');
    expect(notice).toHaveTextContent('Completed');
    expect(notice).toHaveTextContent('new.bin');
    expect(within(notice).getByTitle('Open File')).toBeInTheDocument();
    await advance(1800);
    expect(notifications).toEqual([
      { title: 'DiroZadorira: Download Complete', options: { body: 'new.bin has finished downloading.', icon: '/favicon.svg' } },
    ]);
  });

  it('gives one notice for two completions between polls', async () => {
    const { state } = await renderApp([makeItem({ id: 'a' }), makeItem({ id: 'b' })]);
    state.list = state.list.map((d) => ({ ...d, status: 'Completed' as const }));
    await advance(600);
    expect(screen.getByTestId('notice')).toHaveTextContent('2 downloads finished successfully');
    expect(within(screen.getByTestId('notice')).queryByTitle('Open File')).toBeNull();
    expect(notifications.map((n) => n.title)).toEqual(['DiroZadorira: Downloads Complete']);
  });

  it('shows nothing when the settings turn notices off', async () => {
    const { state } = await renderApp([makeItem({ id: 'a' })]);
    state.settings = { ...SETTINGS, show_completion_notification: false };
    state.list = [makeItem({ id: 'a', status: 'Completed' })];
    await advance(600);
    expect(screen.queryByTestId('notice')).toBeNull();
    expect(notifications).toEqual([]);
  });

  it('keeps the state when a poll fails, and seeds on the first poll that succeeds', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const fake = fakeService([makeItem({ id: 'done', status: 'Completed' })]);
    fake.service.getGlobalStats.mockRejectedValueOnce('Download manager busy');
    render(<App service={fake.api} />);
    await advance(0);
    expect(errors).toHaveBeenCalledWith('Failed to poll downloads', 'Download manager busy');
    expect(rowIds()).toEqual([]);
    await advance(600);
    expect(rowIds()).toEqual(['done']);
    expect(screen.queryByTestId('notice')).toBeNull();
  });

  it('shows neither rows, the empty-list text nor counts until the first answer of the list', async () => {
    const fake = fakeService([]);
    const first = deferred<DownloadItem[]>();
    fake.service.getAllDownloads.mockReturnValueOnce(first.promise);
    render(<App service={fake.api} />);
    await advance(0);
    const allTab = () => screen.getByRole('button', { name: /All Downloads/ });
    expect(screen.queryByText('No downloads in this view')).toBeNull();
    expect(screen.getByTestId('list-waiting')).toBeInTheDocument();
    expect(allTab()).not.toHaveTextContent(/\d/);

    // The poll that answers first brings the list, though it was sent second.
    await advance(600);
    expect(screen.getByText('No downloads in this view')).toBeInTheDocument();
    expect(allTab()).toHaveTextContent(/0$/);
    first.resolve([]);
  });

  it('moves the selection when the selected download leaves the list', async () => {
    const { state } = await renderApp([
      makeItem({ id: 'p', status: 'Paused' }),
      makeItem({ id: 'd', status: 'Downloading', filename: 'run.iso' }),
    ]);
    const selected = () => document.querySelector('[data-testid="download-row"].border-sky-400')?.getAttribute('data-id');
    expect(selected()).toBe('d');
    fireEvent.click(screen.getAllByTestId('download-row')[0]!);
    expect(selected()).toBe('p');
    state.list = [makeItem({ id: 'd', status: 'Downloading' })];
    await advance(600);
    expect(selected()).toBe('d');
  });
});

describe('global actions', () => {
  it('tells when there is nothing to clear or cancel, instead of asking', async () => {
    await renderApp([makeItem({ id: 'f', status: 'Failed' })]);
    fireEvent.click(screen.getByTitle('Clear Completed'));
    expect(screen.getByTestId('notice')).toHaveTextContent('There are no completed downloads in the list.');
    fireEvent.click(screen.getByTitle('Cancel All'));
    expect(screen.getByTestId('notice')).toHaveTextContent('There are no active or queued downloads to cancel.');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('closes the Cancel All confirmation only through its buttons', async () => {
    const { service } = await renderApp([makeItem({ id: 'q', status: 'Queued' })]);
    fireEvent.click(screen.getByTitle('Cancel All'));
    const dialog = screen.getByRole('dialog', { name: 'Cancel / Stop All Downloads?' });
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.click(dialog);
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel All & Delete Files' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(service.cancelAll).toHaveBeenCalledWith(true);
    const polls = service.getAllDownloads.mock.calls.length;
    await advance(0);
    expect(service.getAllDownloads.mock.calls.length).toBe(polls + 1);
  });

  it('clears completed after confirming', async () => {
    const { service } = await renderApp([makeItem({ id: 'c', status: 'Completed' })]);
    fireEvent.click(screen.getByTitle('Clear Completed'));
    const dialog = screen.getByRole('dialog', { name: 'Clear Completed Downloads?' });
    expect(dialog).toHaveTextContent('Downloaded files on your computer will NOT be deleted.');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Yes, Clear List' }));
    expect(service.clearCompleted).toHaveBeenCalledTimes(1);
  });

  it('turns a failure to open a file into an error notice, and a notice stays 6 s after the last one', async () => {
    const { service } = await renderApp([makeItem({ id: 'c', status: 'Completed' })]);
    service.openDownloadFile.mockRejectedValueOnce('Download not found');
    fireEvent.click(screen.getByTitle('Open File'));
    await advance(0);
    expect(screen.getByTestId('notice')).toHaveAttribute('data-kind', 'error');
    expect(screen.getByTestId('notice')).toHaveTextContent('Download not found');
    await advance(5000);
    service.openDownloadFolder.mockRejectedValueOnce('');
    fireEvent.click(screen.getByTitle('Show in Folder'));
    // Let the view apply the new notice before the long wait (one act would hold its effects back).
    await advance(0);
    await advance(5900);
    expect(screen.getByTestId('notice')).toHaveTextContent('Failed to open folder');
    await advance(100);
    expect(screen.queryByTestId('notice')).toBeNull();
  });
});

describe("the host's notices", () => {
  const LIST_KEPT = '/home/u/.local/share/DiroZadorira/downloads_state.json.bak';
  const REASON = 'Failed to create folder /home/u/.local/share/DiroZadorira: Permission denied';

  it('shows each as an error notice in turn, with its detail, and waits while another notice shows', async () => {
    const { state } = await renderApp([makeItem({ id: 'a', filename: 'a.bin', status: 'Downloading' })]);
    state.list = [{ ...state.list[0]!, status: 'Completed' }];
    await advance(600);
    expect(screen.getByTestId('notice')).toHaveTextContent('a.bin');

    act(() => {
      state.hostNotice?.('list_set_aside', LIST_KEPT);
      state.hostNotice?.('no_such_kind', 'ignored');
      state.hostNotice?.('list_not_saved', REASON);
    });
    expect(screen.getByTestId('notice')).toHaveTextContent('a.bin');
    await advance(6000);
    const first = screen.getByTestId('notice-text');
    expect(screen.getByTestId('notice')).toHaveAttribute('data-kind', 'error');
    expect(first.textContent).toBe(`${ENGLISH.listSetAside}\n${LIST_KEPT}`);
    await advance(0);
    await advance(6000);
    expect(screen.getByTestId('notice-text').textContent).toBe(`${ENGLISH.listNotSaved}\n${REASON}`);
    fireEvent.click(within(screen.getByTestId('notice')).getByRole('button', { name: 'Close' }));
    expect(screen.queryByTestId('notice')).toBeNull();
  });

  it("speaks the page's language, and English where a language has no text of its own", async () => {
    for (const [code, own] of [['ar', true], ['de', false]] as const) {
      window.localStorage.setItem('qivo_language', code);
      const fake = fakeService([]);
      const { unmount } = render(
        <LanguageProvider>
          <App service={fake.api} />
        </LanguageProvider>,
      );
      await advance(0);
      act(() => fake.state.hostNotice?.('settings_set_aside', '/d/settings.json.bak'));
      const text = screen.getByTestId('notice-text').textContent ?? '';
      expect(text.endsWith('\n/d/settings.json.bak'), code).toBe(true);
      expect(text.startsWith(ENGLISH.settingsSetAside), code).toBe(!own);
      expect(/\p{Script=Arabic}/u.test(text), code).toBe(own);
      unmount();
    }
  });
});

describe('schedule, details and about', () => {
  function openRowMenu(id: string) {
    const row = document.querySelector<HTMLElement>(`[data-testid="download-row"][data-id="${id}"]`)!;
    fireEvent.click(within(row).getByTitle('More Options'));
  }

  it('schedules from the row menu: the dialog closes at once, the owner sends and polls', async () => {
    const { service } = await renderApp([makeItem({ id: 'p', status: 'Paused', filename: 'later.iso' })]);
    openRowMenu('p');
    fireEvent.click(screen.getByRole('menuitem', { name: 'Schedule' }));
    const dialog = screen.getByRole('dialog', { name: 'Schedule' });
    expect(dialog).toHaveTextContent('later.iso');
    fireEvent.click(within(dialog).getByRole('button', { name: '+1 Hour' }));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Confirm Schedule' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    const [id, at] = service.scheduleDownload.mock.calls[0] as unknown as [string, number];
    expect(id).toBe('p');
    expect(at).toBeGreaterThan(Date.now() + 59 * 60_000);
    const polls = service.getAllDownloads.mock.calls.length;
    await advance(0);
    expect(service.getAllDownloads.mock.calls.length).toBe(polls + 1);
  });

  it('opens details for a completed row and about from the sidebar; each closes on Escape', async () => {
    await renderApp([makeItem({ id: 'c', status: 'Completed', filename: 'done.iso' })]);
    openRowMenu('c');
    fireEvent.click(screen.getByRole('menuitem', { name: 'Details & Checksum' }));
    expect(screen.getByRole('dialog', { name: 'Details & Checksum' })).toHaveTextContent('done.iso');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    // The menu is gone with its item: the focus comes back to the row's More Options button.
    expect(document.activeElement).toHaveAccessibleName('More Options');
    fireEvent.click(screen.getByRole('button', { name: /About DiroZadorira/ }));
    expect(screen.getByRole('dialog')).toHaveTextContent(`Version ${APP_VERSION} (64-bit)`);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('navigation, search and theme', () => {
  const list = [
    makeItem({ id: 'a', status: 'Downloading', filename: 'Alpha.iso' }),
    makeItem({ id: 'b', status: 'Completed', filename: 'beta.zip' }),
    makeItem({ id: 'c', status: 'Scheduled', filename: 'gamma.mp4' }),
  ];

  it('filters by tab and by search text', async () => {
    await renderApp(list);
    fireEvent.click(screen.getByRole('button', { name: /Queued & Scheduled/ }));
    expect(rowIds()).toEqual(['c']);
    fireEvent.click(screen.getByRole('button', { name: /All Downloads/ }));
    fireEvent.change(screen.getByPlaceholderText('Filter by filename or URL...'), { target: { value: 'ALPHA' } });
    expect(rowIds()).toEqual(['a']);
    fireEvent.change(screen.getByPlaceholderText('Filter by filename or URL...'), { target: { value: 'nothing' } });
    expect(screen.getByText('No downloads in this view')).toBeInTheDocument();
  });

  it('toggles and stores the theme on the root element', async () => {
    await renderApp(list);
    expect(document.documentElement).not.toHaveClass('dark');
    fireEvent.click(screen.getByRole('button', { name: 'Switch to Dark Mode' }));
    expect(document.documentElement).toHaveClass('dark');
    expect(window.localStorage.getItem('qivo_theme')).toBe('dark');
    fireEvent.click(screen.getByRole('button', { name: 'Switch to Light Mode' }));
    expect(window.localStorage.getItem('qivo_theme')).toBe('light');
  });

  it('shows an unknown stored theme as light, and the switch turns it to "light"', async () => {
    window.localStorage.setItem('qivo_theme', 'sepia');
    await renderApp(list);
    expect(document.documentElement).not.toHaveClass('dark');
    fireEvent.click(screen.getByRole('button', { name: 'Switch to Dark Mode' }));
    expect(window.localStorage.getItem('qivo_theme')).toBe('light');
  });

  it('hides the list in fullscreen 3D, and the 3D View button brings it back', async () => {
    await renderApp(list);
    fireEvent.click(screen.getByRole('button', { name: 'Fullscreen 3D Visualizer' }));
    expect(screen.queryByTestId('list-panel')).toBeNull();
    fireEvent.click(screen.getByTitle('Toggle 3D Visualizer & Dropzone Viewport'));
    expect(screen.getByTestId('list-panel')).toBeInTheDocument();
    expect(screen.queryByTestId('view3d-panel')).toBeNull();
    fireEvent.click(screen.getAllByTitle('3D View')[0]!);
    expect(screen.getByTestId('view3d-panel')).toBeInTheDocument();
    expect(screen.getByTestId('list-panel')).toBeInTheDocument();
  });

  it('in a window too narrow for the side panel, opens the 3D view over the whole row', async () => {
    const query = { matches: false, addEventListener: vi.fn(), removeEventListener: vi.fn() };
    vi.stubGlobal('matchMedia', vi.fn(() => query));
    try {
      await renderApp(list);
      // Shown at start, but not beside the list.
      expect(screen.queryByTestId('view3d-panel')).toBeNull();
      expect(screen.getByTestId('list-panel')).toBeInTheDocument();
      fireEvent.click(screen.getAllByTitle('3D View')[0]!);
      expect(screen.getByTestId('view3d-panel')).toBeInTheDocument();
      expect(screen.queryByTestId('list-panel')).toBeNull();
      fireEvent.click(screen.getByTitle('Toggle 3D Visualizer & Dropzone Viewport'));
      expect(screen.queryByTestId('view3d-panel')).toBeNull();
      expect(screen.getByTestId('list-panel')).toBeInTheDocument();
      fireEvent.click(screen.getByTitle('Toggle 3D Visualizer & Dropzone Viewport'));
      expect(screen.getByTestId('view3d-panel')).toBeInTheDocument();
      expect(screen.queryByTestId('list-panel')).toBeNull();
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('widening the window puts the panel that covered the list beside it again', async () => {
    let onChange: () => void = () => {};
    const query = {
      matches: false,
      addEventListener: vi.fn((_: string, listener: () => void) => (onChange = listener)),
      removeEventListener: vi.fn(),
    };
    vi.stubGlobal('matchMedia', vi.fn(() => query));
    try {
      await renderApp(list);
      fireEvent.click(screen.getAllByTitle('3D View')[0]!);
      expect(screen.getByTitle('Exit Fullscreen')).toBeInTheDocument();
      query.matches = true;
      act(() => onChange());
      expect(screen.getByTestId('list-panel')).toBeInTheDocument();
      expect(screen.getByTestId('view3d-panel')).toBeInTheDocument();
      expect(screen.getByTitle('Fullscreen 3D Visualizer')).toBeInTheDocument();
      // Narrow again: the list stays, and the panel waits for the next 3D View.
      query.matches = false;
      act(() => onChange());
      expect(screen.getByTestId('list-panel')).toBeInTheDocument();
      expect(screen.queryByTestId('view3d-panel')).toBeNull();
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('without the 3D panel the list takes a dropped link, with the panel it does not', async () => {
    await renderApp(list);
    const drop = (target: HTMLElement) =>
      fireEvent.drop(target, { dataTransfer: { files: [], getData: (type: string) => (type === 'text' ? 'https://example.org/a.iso' : '') } });
    drop(screen.getByTestId('list-panel'));
    await advance(0);
    expect(screen.queryByRole('dialog')).toBeNull();

    fireEvent.click(screen.getByTitle('Close 3D View'));
    const listPanel = screen.getByTestId('list-panel');
    fireEvent.dragOver(listPanel, { dataTransfer: { dropEffect: 'none' } });
    expect(listPanel.className).toContain('ring-4');
    drop(listPanel);
    await advance(0);
    expect(document.getElementById('dz-add-url')).toHaveValue('https://example.org/a.iso');
    expect(listPanel.className).not.toContain('ring-4');
  });
});
