import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChunkScene } from '../scene3d/chunkScene';
import { makeChunk, makeItem } from '../test/fixtures';
import type { DownloadItem } from '../types';
import { Visualizer3D, type Visualizer3DProps } from './Visualizer3D';

const scene = vi.hoisted(() => ({
  create: vi.fn(),
  instance: null as null | { [K in keyof ChunkScene]: ReturnType<typeof vi.fn> },
}));

vi.mock('../scene3d/chunkScene', () => ({ createChunkScene: scene.create }));

beforeEach(() => {
  window.localStorage.clear();
  scene.instance = { show: vi.fn(), zoomIn: vi.fn(), zoomOut: vi.fn(), setAutoRotate: vi.fn(), dispose: vi.fn() };
  scene.create.mockReset();
  scene.create.mockImplementation(() => scene.instance);
});

function renderView(props: Partial<Visualizer3DProps> = {}) {
  const handlers = { onClose: vi.fn(), onToggleFullscreen: vi.fn(), onDropUrl: vi.fn() };
  const all: Visualizer3DProps = { download: null, isFullscreen: false, theme: 'light', ...handlers, ...props };
  const view = render(<Visualizer3D {...all} />);
  return { ...view, ...handlers, rerenderWith: (next: Partial<Visualizer3DProps>) => view.rerender(<Visualizer3D {...all} {...next} />) };
}

const meta = () => screen.getByTestId('view3d-meta').textContent;

describe('overlays', () => {
  it('names the download, its speed, chunk count and style', () => {
    window.localStorage.setItem('qivo_3d_style', 'matrix');
    renderView({ download: makeItem({ filename: 'movie.mkv', speed_bps: 2_345_678, chunks_count: 16 }) });
    expect(screen.getByTestId('view3d-title')).toHaveTextContent('movie.mkv');
    expect(meta()).toBe('2.35 MB/s • 16 Chunks • Matrix 3D');
  });

  it('shows the dropzone without a download, with the default pod style', () => {
    renderView();
    expect(screen.getByTestId('view3d-title')).toHaveTextContent('Quantum Dropzone');
    expect(meta()).toBe('0 KB/s • 0 Chunks • Pod 3D');
    expect(screen.getByText('Drag & drop download link or URL list here')).toBeInTheDocument();
  });

  it.each([
    ['', 'Pod 3D'],
    ['foo', 'Foo 3D'],
  ])('reads a stored style "%s" as %s', (stored, label) => {
    window.localStorage.setItem('qivo_3d_style', stored);
    renderView();
    expect(meta()).toContain(label);
  });

  it('offers the full-window and close buttons only when their callbacks come', () => {
    const { onClose, onToggleFullscreen, rerenderWith } = renderView();
    fireEvent.click(screen.getByTitle('Fullscreen 3D Visualizer'));
    fireEvent.click(screen.getByTitle('Close 3D View'));
    expect(onToggleFullscreen).toHaveBeenCalledTimes(1);
    expect(onClose).toHaveBeenCalledTimes(1);
    rerenderWith({ isFullscreen: true });
    expect(screen.getByTitle('Exit Fullscreen')).toBeInTheDocument();
    rerenderWith({ onClose: undefined, onToggleFullscreen: undefined });
    expect(screen.queryByTitle('Exit Fullscreen')).toBeNull();
    expect(screen.queryByTitle('Close 3D View')).toBeNull();
  });
});

describe('the scene', () => {
  it('is made once with the theme at set-up and released when the panel goes', () => {
    const { rerenderWith, unmount } = renderView({ theme: 'dark' });
    rerenderWith({ theme: 'light', download: makeItem() });
    expect(scene.create).toHaveBeenCalledTimes(1);
    expect(scene.create.mock.calls[0]![1]).toBe('dark');
    unmount();
    expect(scene.instance!.dispose).toHaveBeenCalledTimes(1);
  });

  it('gets every new download record and the style id', () => {
    const first = makeItem({ chunks: [makeChunk(0, 'Downloading')] });
    const { rerenderWith } = renderView({ download: first });
    const polled: DownloadItem = { ...first, downloaded_bytes: 600 };
    rerenderWith({ download: polled });
    expect(scene.instance!.show.mock.calls).toEqual([
      [first, 'pod'],
      [polled, 'pod'],
    ]);
  });

  it.each([
    ['the settings event', () => window.dispatchEvent(new CustomEvent('qivo_3d_style_changed', { detail: 'ignored' }))],
    ['a storage event', () => window.dispatchEvent(new StorageEvent('storage', { key: 'qivo_3d_style' }))],
  ])('follows the stored style after %s, without a reload', (_, announce) => {
    const download = makeItem();
    renderView({ download });
    window.localStorage.setItem('qivo_3d_style', 'ring');
    act(announce);
    expect(meta()).toContain('Ring 3D');
    expect(scene.instance!.show).toHaveBeenLastCalledWith(download, 'ring');
    // The same value again is no change.
    const calls = scene.instance!.show.mock.calls.length;
    act(announce);
    expect(scene.instance!.show.mock.calls.length).toBe(calls);
  });

  it('zooms and toggles auto-rotation through the scene, highlighting the toggle while on', () => {
    renderView();
    const toggle = screen.getByTitle('Toggle 3D Auto-Rotation');
    expect(toggle).toHaveAttribute('aria-pressed', 'true');
    fireEvent.click(toggle);
    expect(scene.instance!.setAutoRotate).toHaveBeenLastCalledWith(false);
    expect(toggle).toHaveAttribute('aria-pressed', 'false');
    fireEvent.click(toggle);
    expect(scene.instance!.setAutoRotate).toHaveBeenLastCalledWith(true);
    fireEvent.click(screen.getByTitle('Zoom In'));
    fireEvent.click(screen.getByTitle('Zoom Out'));
    expect(scene.instance!.zoomIn).toHaveBeenCalledTimes(1);
    expect(scene.instance!.zoomOut).toHaveBeenCalledTimes(1);
  });

  it('pulses the processor tile while the scene moves, and holds it still over a resting scene', () => {
    const { rerenderWith } = renderView({ download: makeItem({ status: 'Paused' }) });
    const tile = () => screen.getByTestId('view3d-title').parentElement!.previousElementSibling!;
    expect(tile()).toHaveClass('animate-idle-pulse');
    fireEvent.click(screen.getByTitle('Toggle 3D Auto-Rotation'));
    expect(tile()).not.toHaveClass('animate-idle-pulse');
    rerenderWith({ download: makeItem({ status: 'Downloading' }) });
    expect(tile()).toHaveClass('animate-idle-pulse');
  });

  it('without WebGL shows the standby text, logs the notice and keeps the overlays and buttons', () => {
    const failure = new Error('Error creating WebGL context.');
    scene.create.mockImplementation(() => {
      throw failure;
    });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { onClose } = renderView();
    expect(warn).toHaveBeenCalledWith('WebGL Renderer initialization notice:', failure);
    expect(screen.getByTestId('scene-area')).toHaveTextContent('3D Acceleration Standby');
    fireEvent.click(screen.getByTitle('Zoom In'));
    fireEvent.click(screen.getByTitle('Close 3D View'));
    expect(onClose).toHaveBeenCalled();
    expect(screen.getByText('Drag & drop download link or URL list here')).toBeInTheDocument();
  });
});

describe('drops', () => {
  function dataTransfer(files: File[], text: string) {
    return { files, getData: (format: string) => (format === 'text' ? text : ''), dropEffect: 'none' };
  }

  it('highlights while something is dragged over and hands the first link on', async () => {
    const { onDropUrl } = renderView();
    const panel = screen.getByTestId('chunk-view');
    const over = dataTransfer([], '');
    fireEvent.dragOver(panel, { dataTransfer: over });
    expect(panel.className).toContain('ring-4');
    expect(over.dropEffect).toBe('copy');
    fireEvent.dragLeave(panel, { dataTransfer: over });
    expect(panel.className).not.toContain('ring-4');

    fireEvent.dragOver(panel, { dataTransfer: over });
    await act(async () => {
      fireEvent.drop(panel, { dataTransfer: dataTransfer([], '# my list\n\nhttps://example.test/a.iso\nhttps://b.test/') });
    });
    expect(panel.className).not.toContain('ring-4');
    expect(onDropUrl).toHaveBeenCalledWith('https://example.test/a.iso');
  });

  it('reads a dropped file, Windows line ends and all, and ignores drops without a link', async () => {
    const { onDropUrl } = renderView();
    const panel = screen.getByTestId('chunk-view');
    const file = new File([''], 'list.txt');
    file.text = () => Promise.resolve('\r\nhttp://example.test/b.zip \r\n');
    await act(async () => {
      fireEvent.drop(panel, { dataTransfer: dataTransfer([file], 'https://ignored.test/') });
    });
    expect(onDropUrl).toHaveBeenCalledWith('http://example.test/b.zip');
    await act(async () => {
      fireEvent.drop(panel, { dataTransfer: dataTransfer([], 'just words') });
    });
    expect(onDropUrl).toHaveBeenCalledTimes(1);
  });
});
