import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LanguageProvider } from '../i18n/LanguageProvider';
import { tableOf } from '../i18n/translations';
import { deferred } from '../test/deferred';
import type { QueueSettings, SystemInfo } from '../types';
import { SettingsDialog, type SettingsDialogProps } from './SettingsDialog';

const STORED: QueueSettings = {
  max_concurrent_downloads: 3,
  default_chunks_count: 8,
  default_save_dir: '/home/u/Downloads',
  speed_limit_kbps: 100,
  auto_start: true,
  show_completion_notification: true,
  play_completion_sound: true,
};

const INFO: SystemInfo = {
  cpu_cores: 8,
  recommended_max_downloads: 4,
  recommended_chunks: 12,
  cpu_reason: 'reason',
  chunks_reason: 'reason',
  os_name: 'Linux',
};

const de = (key: string) => tableOf('de')?.get(key);

type FakeService = {
  getSettings: ReturnType<typeof vi.fn<() => Promise<QueueSettings>>>;
  getSystemInfo: ReturnType<typeof vi.fn<() => Promise<SystemInfo>>>;
  selectFolder: ReturnType<typeof vi.fn<(start?: string | null) => Promise<string | null>>>;
  updateSettings: ReturnType<typeof vi.fn<(settings: QueueSettings) => Promise<boolean>>>;
};

function setup(
  stored: Partial<QueueSettings> | Record<string, unknown> = STORED,
  overrides: Partial<SettingsDialogProps> = {},
  adjust: (service: FakeService) => void = () => {},
) {
  const service: FakeService = {
    getSettings: vi.fn(() => Promise.resolve({ ...(stored as QueueSettings) })),
    getSystemInfo: vi.fn(() => Promise.resolve({ ...INFO })),
    selectFolder: vi.fn((start?: string | null) => Promise.resolve<string | null>(`${start}/picked`)),
    updateSettings: vi.fn((settings: QueueSettings) => Promise.resolve(settings !== null)),
  };
  adjust(service);
  const onClose = vi.fn();
  const onSettingsUpdated = vi.fn();
  let props: SettingsDialogProps = { isOpen: true, onClose, onSettingsUpdated, theme: 'light', service, ...overrides };
  const view = render(
    <LanguageProvider>
      <SettingsDialog {...props} />
    </LanguageProvider>,
  );
  const rerender = (change: Partial<SettingsDialogProps>) => {
    props = { ...props, ...change };
    view.rerender(
      <LanguageProvider>
        <SettingsDialog {...props} />
      </LanguageProvider>,
    );
  };
  return { service, onClose, onSettingsUpdated, rerender };
}

async function settle() {
  await act(async () => {});
}

const tab = (name: string) => fireEvent.click(within(screen.getByRole('navigation')).getByRole('button', { name: new RegExp(`^${name}`) }));
// Looked up in the footer alone: role queries over the 91 language buttons are slow.
const footer = () => {
  const band = screen.getByTestId('settings-footer-note').closest('footer');
  if (!band) throw new Error('no footer');
  return within(band);
};
// The Save button reads "Saved!" for half a second after a save.
const saveButton = () => footer().getByRole('button', { name: /^(Save Preferences|Saved!|Saving\.\.\.)$/ });
const slider = () => screen.getByLabelText<HTMLInputElement>('Max Concurrent Active Downloads');
const chunkSelect = () => screen.getByLabelText<HTMLSelectElement>('Default Multi-Segment Chunks per Download');
const speedField = () => screen.getByLabelText<HTMLInputElement>('Speed Limit (KB/s)');
const languageButton = (code: string) => {
  const button = screen.getByTestId('language-grid').querySelector<HTMLButtonElement>(`[data-code="${code}"]`);
  if (!button) throw new Error(`no button for ${code}`);
  return button;
};
const languageCodes = () =>
  [...screen.getByTestId('language-grid').querySelectorAll<HTMLButtonElement>('button')].map((b) => b.dataset.code);
const type = (field: HTMLElement, value: string) => fireEvent.change(field, { target: { value } });

async function save(service: FakeService) {
  fireEvent.click(saveButton());
  await settle();
  return service.updateSettings.mock.calls.at(-1)?.[0];
}

beforeEach(() => {
  window.localStorage.clear();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('opening', () => {
  it('reads the settings, the system information and the stored style on every opening', async () => {
    window.localStorage.setItem('qivo_3d_style', 'ring');
    const { service, rerender } = setup();
    await settle();
    expect(screen.getByTestId('hardware-box')).toHaveTextContent('8 Cores • Linux');
    expect(screen.getByTestId('cpu-hint')).toHaveTextContent('CPU Recommendation: 4 files');
    expect(screen.getByLabelText<HTMLInputElement>('Default Download Destination').value).toBe('/home/u/Downloads');
    tab('3D Visualizer');
    expect(screen.getByRole('button', { pressed: true, name: /Quantum Orbital Ring/ })).toBeInTheDocument();

    rerender({ isOpen: false });
    expect(screen.queryByRole('dialog')).toBeNull();
    window.localStorage.setItem('qivo_3d_style', 'matrix');
    rerender({ isOpen: true });
    await settle();
    expect(service.getSettings).toHaveBeenCalledTimes(2);
    expect(service.getSystemInfo).toHaveBeenCalledTimes(2);
    // The dialog reopens on the tab last shown, with the style read afresh.
    expect(screen.getByRole('button', { pressed: true, name: /Cyber Voxel Grid/ })).toBeInTheDocument();
  });

  it('shows nothing of the hardware before the answer, and "System" without an OS name', async () => {
    const info = deferred<SystemInfo>();
    setup(STORED, {}, (service) => service.getSystemInfo.mockReturnValue(info.promise));
    await settle();
    expect(screen.queryByTestId('hardware-box')).toBeNull();
    expect(screen.queryByTestId('cpu-hint')).toBeNull();
    info.resolve({ ...INFO, os_name: '' });
    await settle();
    expect(screen.getByTestId('hardware-box')).toHaveTextContent('8 Cores • System');
  });

  it('sends the answer whole, with fields it does not know and without a missing chime field', async () => {
    const withoutChime: Partial<QueueSettings> = { ...STORED };
    delete withoutChime.play_completion_sound;
    const { service } = setup({ ...withoutChime, future_field: 'kept' });
    await settle();
    tab('Notifications');
    expect(screen.getByRole('switch', { name: 'Sound Chime on Completion' })).toHaveAttribute('aria-checked', 'true');
    const sent = await save(service);
    expect(sent).toEqual({ ...withoutChime, future_field: 'kept' });
  });
});

describe('editing the working copy', () => {
  it('keeps 15 concurrent downloads unless the slider moves, and then yields 1 to 10', async () => {
    const { service } = setup({ ...STORED, max_concurrent_downloads: 15 });
    await settle();
    expect(screen.getByTestId('concurrent-badge')).toHaveTextContent('15 Active Files');
    expect(slider().value).toBe('10');
    expect((await save(service))?.max_concurrent_downloads).toBe(15);

    type(slider(), '4');
    expect(screen.getByTestId('concurrent-badge')).toHaveTextContent('4 Active Files');
    expect((await save(service))?.max_concurrent_downloads).toBe(4);
  });

  it('keeps 20 chunks, shown with no entry, unless another entry is chosen', async () => {
    const { service } = setup({ ...STORED, default_chunks_count: 20 });
    await settle();
    expect(chunkSelect().selectedIndex).toBe(-1);
    expect((await save(service))?.default_chunks_count).toBe(20);
    fireEvent.change(chunkSelect(), { target: { value: '16' } });
    expect((await save(service))?.default_chunks_count).toBe(16);
  });

  it.each([
    ['', null],
    ['0', null],
    ['-5', null],
    ['1.9', 1],
    ['512', 512],
  ])('saves the speed limit "%s" as %s', async (text, limit) => {
    const { service } = setup();
    await settle();
    tab('Network');
    expect(speedField().value).toBe('100');
    type(speedField(), text);
    expect((await save(service))?.speed_limit_kbps).toBe(limit);
  });

  it('shows no limit as an empty field', async () => {
    setup({ ...STORED, speed_limit_kbps: 0 });
    await settle();
    tab('Network');
    expect(speedField().value).toBe('');
    expect(speedField()).toHaveAttribute('placeholder', 'Unlimited (0 = full speed)');
  });

  it('flips the three switches and takes a typed or picked folder', async () => {
    const { service } = setup();
    await settle();
    tab('Notifications');
    fireEvent.click(screen.getByRole('switch', { name: 'Download Complete Notifications' }));
    fireEvent.click(screen.getByRole('switch', { name: 'Sound Chime on Completion' }));
    tab('Network');
    fireEvent.click(screen.getByRole('switch', { name: 'Start Downloads Automatically' }));
    tab('Downloads');
    fireEvent.click(screen.getByRole('button', { name: /Browse/ }));
    await settle();
    expect(service.selectFolder).toHaveBeenCalledWith('/home/u/Downloads');
    expect(await save(service)).toMatchObject({
      auto_start: false,
      show_completion_notification: false,
      play_completion_sound: false,
      default_save_dir: '/home/u/Downloads/picked',
    });
  });

  it('keeps the folder when the picker is cancelled, and logs a picker failure', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { service } = setup();
    await settle();
    service.selectFolder.mockResolvedValueOnce(null);
    fireEvent.click(screen.getByRole('button', { name: /Browse/ }));
    await settle();
    service.selectFolder.mockRejectedValueOnce('no portal');
    fireEvent.click(screen.getByRole('button', { name: /Browse/ }));
    await settle();
    expect(error).toHaveBeenCalledWith('Folder picker error:', 'no portal');
    expect((await save(service))?.default_save_dir).toBe('/home/u/Downloads');
  });

  it('lets a late settings answer replace edits made meanwhile', async () => {
    const late = deferred<QueueSettings>();
    const { service } = setup(STORED, {}, (s) => s.getSettings.mockReturnValue(late.promise));
    type(slider(), '9');
    late.resolve({ ...STORED, max_concurrent_downloads: 2 });
    await settle();
    expect((await save(service))?.max_concurrent_downloads).toBe(2);
  });

  it('saves the first values when the settings never arrive', async () => {
    const { service } = setup(STORED, {}, (s) => s.getSettings.mockRejectedValue('down'));
    await settle();
    expect(await save(service)).toEqual({
      max_concurrent_downloads: 3,
      default_chunks_count: 12,
      default_save_dir: '',
      speed_limit_kbps: null,
      auto_start: true,
      show_completion_notification: true,
      play_completion_sound: true,
    });
  });
});

describe('the language tab', () => {
  it('lists all 91 languages and filters by region in any letter case', async () => {
    setup();
    await settle();
    tab('Language');
    expect(screen.getByTestId('language-count')).toHaveTextContent('91 languages available worldwide');
    expect(languageCodes()).toHaveLength(91);
    const search = screen.getByLabelText('Search language by name, native script, or code...');
    type(search, 'INDIA');
    const found = languageCodes();
    expect(found).toContain('hi');
    expect(found.length).toBeGreaterThan(5);
    fireEvent.click(screen.getByRole('button', { name: 'Clear search' }));
    expect(languageCodes()).toHaveLength(91);
  });

  it('quotes a search that matches nothing as typed', async () => {
    setup();
    await settle();
    tab('Language');
    type(screen.getByLabelText('Search language by name, native script, or code...'), ' Klingon');
    expect(screen.getByTestId('no-language-match')).toHaveTextContent(
      'No language matching " Klingon". Try searching by country, code, or native name.',
      { normalizeWhitespace: false },
    );
  });

  it('holds Deutsch pending until Save; Cancel discards it', async () => {
    const { service, onClose, rerender } = setup();
    await settle();
    tab('Language');
    fireEvent.click(languageButton('de'));
    expect(screen.getByTestId('pending-language')).toHaveTextContent('→ Deutsch (Save to apply)');
    expect(screen.getByTestId('current-language')).toHaveTextContent('DE');
    fireEvent.click(footer().getByRole('button', { name: 'Cancel' }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(document.documentElement.lang).toBe('en');

    rerender({ isOpen: false });
    rerender({ isOpen: true });
    await settle();
    expect(screen.queryByTestId('pending-language')).toBeNull();
    fireEvent.click(languageButton('de'));
    await save(service);
    expect(document.documentElement.lang).toBe('de');
    expect(window.localStorage.getItem('qivo_language')).toBe('de');
    expect(screen.getByRole('dialog')).toHaveAccessibleName(de('settingsTitle'));
    // Saved applies to this run: the badge is gone, German is current.
    expect(screen.queryByTestId('pending-language')).toBeNull();
  });

  it('turns the page right to left when Arabic is saved', async () => {
    const { service } = setup();
    await settle();
    tab('Language');
    fireEvent.click(languageButton('ar'));
    await save(service);
    expect(document.documentElement.dir).toBe('rtl');
    expect(document.documentElement.lang).toBe('ar');
  });
});

describe('saving', () => {
  it('stores and announces the style even when unchanged, shows "Saved!", reports the copy and closes after 500 ms', async () => {
    vi.useFakeTimers();
    const heard: unknown[] = [];
    const listener = (event: Event) => heard.push((event as CustomEvent).detail);
    window.addEventListener('qivo_3d_style_changed', listener);
    try {
      const { service, onClose, onSettingsUpdated } = setup();
      await settle();
      await save(service);
      expect(window.localStorage.getItem('qivo_3d_style')).toBe('pod');
      expect(heard).toEqual(['pod']);
      expect(onSettingsUpdated).toHaveBeenCalledWith(STORED);
      expect(screen.getByTestId('settings-footer-note')).toHaveTextContent('Saved!');
      expect(saveButton()).toHaveTextContent('Saved!');
      expect(onClose).not.toHaveBeenCalled();
      act(() => vi.advanceTimersByTime(499));
      expect(onClose).not.toHaveBeenCalled();
      act(() => vi.advanceTimersByTime(1));
      expect(onClose).toHaveBeenCalledTimes(1);
      expect(screen.getByTestId('settings-footer-note')).toHaveTextContent('Changes take effect immediately across all downloads');
    } finally {
      window.removeEventListener('qivo_3d_style_changed', listener);
    }
  });

  it('announces a newly picked style', async () => {
    const heard: unknown[] = [];
    const listener = (event: Event) => heard.push((event as CustomEvent).detail);
    window.addEventListener('qivo_3d_style_changed', listener);
    try {
      const { service } = setup();
      await settle();
      tab('3D Visualizer');
      fireEvent.click(screen.getByRole('button', { name: /Hexagonal Cyber Tower/ }));
      expect(window.localStorage.getItem('qivo_3d_style')).toBeNull();
      await save(service);
      expect(window.localStorage.getItem('qivo_3d_style')).toBe('tower');
      expect(heard).toEqual(['tower']);
    } finally {
      window.removeEventListener('qivo_3d_style_changed', listener);
    }
  });

  it('shows "Saving..." on a disabled button while the answer is out', async () => {
    const answer = deferred<boolean>();
    const { service } = setup();
    await settle();
    service.updateSettings.mockReturnValueOnce(answer.promise);
    fireEvent.click(saveButton());
    expect(saveButton()).toHaveTextContent('Saving...');
    expect(saveButton()).toBeDisabled();
    answer.resolve(true);
    await settle();
    expect(saveButton()).toHaveTextContent('Saved!');
    expect(saveButton()).toBeEnabled();
  });

  it('alerts on a failed save and applies nothing', async () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
    const heard = vi.fn();
    window.addEventListener('qivo_3d_style_changed', heard);
    try {
      const { service, onClose, onSettingsUpdated } = setup();
      await settle();
      service.updateSettings.mockRejectedValueOnce('disk full');
      tab('Language');
      fireEvent.click(languageButton('de'));
      fireEvent.click(saveButton());
      await settle();
      expect(alert).toHaveBeenCalledWith('Failed to save settings: disk full');
      expect(heard).not.toHaveBeenCalled();
      expect(window.localStorage.getItem('qivo_3d_style')).toBeNull();
      expect(document.documentElement.lang).toBe('en');
      expect(onSettingsUpdated).not.toHaveBeenCalled();
      expect(onClose).not.toHaveBeenCalled();
      expect(screen.getByTestId('pending-language')).toHaveTextContent('Deutsch');
      expect(saveButton()).toBeEnabled();
    } finally {
      window.removeEventListener('qivo_3d_style_changed', heard);
    }
  });
});

describe('closing', () => {
  it('never closes on a click inside the card, and closes on the backdrop itself', async () => {
    const { onClose } = setup();
    await settle();
    fireEvent.click(screen.getByRole('dialog'));
    fireEvent.click(screen.getByTestId('settings-content'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTestId('dialog-backdrop'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('closes on Escape and on the X button, discarding the pending language', async () => {
    const { onClose } = setup();
    await settle();
    tab('Language');
    fireEvent.click(languageButton('de'));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.queryByTestId('pending-language')).toBeNull();
    fireEvent.click(screen.getByTitle('Close (Esc)'));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
