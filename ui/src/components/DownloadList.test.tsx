import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { makeChunk, makeItem } from '../test/fixtures';
import type { DownloadItem, DownloadStatus } from '../types';
import { DownloadList } from './DownloadList';
import type { DownloadListCallbacks } from './listCallbacks';

function callbacks(): DownloadListCallbacks {
  return {
    onSelect: vi.fn(),
    onPause: vi.fn(),
    onResume: vi.fn(),
    onCancel: vi.fn(),
    onOpenFile: vi.fn(),
    onOpenFolder: vi.fn(),
    onInspect: vi.fn(),
    onOpenSchedule: vi.fn(),
    onOpenDetails: vi.fn(),
    onReorder: vi.fn(),
  };
}

function renderList(items: DownloadItem[], selectedId: string | null = null) {
  const cbs = callbacks();
  render(<DownloadList items={items} selectedId={selectedId} callbacks={cbs} />);
  return cbs;
}

function row(id: string) {
  const element = document.querySelector<HTMLElement>(`[data-testid="download-row"][data-id="${id}"]`);
  if (!element) throw new Error(`no row ${id}`);
  return within(element);
}

function buttonTitles(id: string): string[] {
  return row(id)
    .getAllByRole('button')
    .map((b) => b.getAttribute('title') ?? '');
}

describe('status badges and row buttons', () => {
  it.each([
    ['Downloading', 'Downloading', ['3D View', 'Pause', 'Cancel', 'More Options']],
    ['Queued', 'QUEUED', ['3D View', 'Resume', 'More Options']],
    ['Completed', 'Completed', ['3D View', 'Open File', 'Show in Folder', 'More Options']],
    ['Paused', 'Paused', ['3D View', 'Resume', 'More Options']],
    ['Scheduled', 'SCHEDULED', ['3D View', 'Resume', 'More Options']],
    ['Failed', 'Failed', ['3D View', 'Retry Download', 'More Options']],
  ] as [DownloadStatus, string, string[]][])('%s shows "%s" and offers %o', (status, badge, titles) => {
    renderList([makeItem({ id: 'x', status })]);
    expect(row('x').getByTestId('status-badge')).toHaveTextContent(badge);
    expect(buttonTitles('x')).toEqual(titles);
  });

  it('calls each button with the row id, without selecting the row', () => {
    const cbs = renderList([
      makeItem({ id: 'a', status: 'Downloading' }),
      makeItem({ id: 'b', status: 'Completed' }),
      makeItem({ id: 'c', status: 'Failed' }),
    ]);
    fireEvent.click(row('a').getByTitle('Pause'));
    fireEvent.click(row('a').getByTitle('3D View'));
    fireEvent.click(row('b').getByTitle('Open File'));
    fireEvent.click(row('b').getByTitle('Show in Folder'));
    fireEvent.click(row('c').getByTitle('Retry Download'));
    expect(cbs.onPause).toHaveBeenCalledWith('a');
    expect(cbs.onInspect).toHaveBeenCalledWith(expect.objectContaining({ id: 'a' }));
    expect(cbs.onOpenFile).toHaveBeenCalledWith('b');
    expect(cbs.onOpenFolder).toHaveBeenCalledWith('b');
    expect(cbs.onResume).toHaveBeenCalledWith('c');
    expect(cbs.onSelect).not.toHaveBeenCalled();
    fireEvent.click(row('b').getByText('file.bin', { selector: 'span' }));
    expect(cbs.onSelect).toHaveBeenCalledWith(expect.objectContaining({ id: 'b' }));
  });
});

describe('row figures', () => {
  it('shows size, speed and ETA only while downloading', () => {
    renderList([
      makeItem({ id: 'd', status: 'Downloading', total_bytes: 2048, downloaded_bytes: 1024, speed_bps: 1_500_000, eta_seconds: 75 }),
      makeItem({ id: 'p', status: 'Paused', speed_bps: 999, eta_seconds: 75 }),
    ]);
    expect(row('d').getByTestId('row-percent')).toHaveTextContent('50.0%');
    expect(row('d').getByText('1.0 KB / 2.0 KB')).toBeInTheDocument();
    expect(row('d').getByText('↑ 1.50 MB/s')).toBeInTheDocument();
    expect(row('d').getByText(/ETA: 1m 15s/)).toBeInTheDocument();
    expect(row('p').getByText(/ETA: --:--/)).toBeInTheDocument();
    expect(row('p').getByText('↑ 1.0 KB/s')).toBeInTheDocument();
  });

  it('handles an unknown size and overshoot', () => {
    renderList([
      makeItem({ id: 'u', total_bytes: 0, downloaded_bytes: 4096, speed_bps: 0, chunks_count: 0 }),
      makeItem({ id: 'o', total_bytes: 100, downloaded_bytes: 150, status: 'Completed' }),
    ]);
    expect(row('u').getByTestId('row-percent')).toHaveTextContent('0.0%');
    expect(row('u').getByText('4.0 KB / 0 B')).toBeInTheDocument();
    expect(row('u').getByText('↑ 0 KB/s')).toBeInTheDocument();
    expect(row('u').getByTestId('progress-fill')).toHaveStyle({ width: '1%' });
    expect(row('u').getByText('16 Chunks')).toBeInTheDocument();
    expect(row('u').getByTestId('chunk-strip').children).toHaveLength(16);
    expect(row('o').getByTestId('progress-fill')).toHaveStyle({ width: '100%' });
  });

  it('shimmers only a downloading bar, and titles each cell', () => {
    renderList([
      makeItem({ id: 'd', status: 'Downloading', chunks: [makeChunk(0, 'Completed'), makeChunk(1, 'Failed')], chunks_count: 2 }),
      makeItem({ id: 'p', status: 'Paused' }),
    ]);
    expect(row('d').getByTestId('progress-fill')).toHaveClass('shimmer-active');
    expect(row('p').getByTestId('progress-fill')).not.toHaveClass('shimmer-active');
    const cells = row('d').getByTestId('chunk-strip').children;
    expect([...cells].map((c) => [c.getAttribute('title'), c.getAttribute('data-state')])).toEqual([
      ['Chunk #1', 'done'],
      ['Chunk #2', 'failed'],
    ]);
  });

  it('renders untrusted names, URLs and errors as plain text', () => {
    const hostile = '<img src=x onerror="window.__pwned=1">';
    renderList([makeItem({ id: 'h', status: 'Failed', filename: hostile, url: `https://x.test/${hostile}`, error_message: `<b>${hostile}</b>` })]);
    expect(row('h').getByText(hostile, { selector: 'span' })).toBeInTheDocument();
    expect(row('h').getByText(`<b>${hostile}</b>`)).toBeInTheDocument();
    expect(document.querySelector('img[src="x"]')).toBeNull();
    expect(document.querySelector('b')).toBeNull();
  });

  it('keeps one row per item when a damaged list repeats an id, and drops both when they go', () => {
    const keep = makeItem({ id: 'keep', status: 'Paused', filename: 'keep.bin' });
    const twins = [
      makeItem({ id: 'twin', status: 'Completed', filename: 'first.bin' }),
      makeItem({ id: 'twin', status: 'Completed', filename: 'second.bin' }),
    ];
    const rows = () => [...document.querySelectorAll('[data-testid="download-row"]')].map((r) => r.getAttribute('data-id'));
    const props = { selectedId: null, callbacks: callbacks() };
    const { rerender } = render(<DownloadList items={[twins[0]!, keep, twins[1]!]} {...props} />);
    expect(rows()).toEqual(['twin', 'keep', 'twin']);
    expect(screen.getByText('first.bin')).toBeInTheDocument();
    expect(screen.getByText('second.bin')).toBeInTheDocument();
    // Clear Completed takes both.
    rerender(<DownloadList items={[keep]} {...props} />);
    expect(rows()).toEqual(['keep']);
    rerender(<DownloadList items={[twins[1]!, keep]} {...props} />);
    expect(rows()).toEqual(['twin', 'keep']);
    expect(screen.queryByText('first.bin')).toBeNull();
  });

  it('shows the placeholder for an empty list', () => {
    renderList([]);
    expect(screen.getByText('No downloads in this view')).toBeInTheDocument();
    expect(screen.getByText('Add a new download or drop links to get started')).toBeInTheDocument();
    expect(screen.queryByTestId('download-list')).toBeNull();
  });
});

describe('row menu and confirmation', () => {
  const items = [
    makeItem({ id: 'q1', status: 'Queued', filename: 'one.bin' }),
    makeItem({ id: 'q2', status: 'Queued', filename: 'two.bin' }),
    makeItem({ id: 'd', status: 'Downloading', filename: 'run.iso' }),
  ];

  function openMenu(id: string) {
    fireEvent.click(row(id).getByRole('button', { name: 'More Options' }));
  }

  it('keeps one menu open at a time and toggles it; the open menu\'s button shows no tooltip over it', () => {
    renderList(items);
    const tooltip = (id: string) => row(id).getByRole('button', { name: 'More Options' }).getAttribute('title');
    openMenu('q1');
    expect(screen.getAllByRole('menu')).toHaveLength(1);
    expect(tooltip('q1')).toBeNull();
    openMenu('q2');
    expect(screen.getAllByRole('menu')).toHaveLength(1);
    expect(row('q2').getByRole('menu')).toBeInTheDocument();
    expect([tooltip('q1'), tooltip('q2')]).toEqual(['More Options', null]);
    openMenu('q2');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(tooltip('q2')).toBe('More Options');
  });

  it('disables moving past the ends of the shown list and reorders otherwise', () => {
    const cbs = renderList(items);
    openMenu('q1');
    expect(screen.getByRole('menuitem', { name: 'Move Up in Queue' })).toBeDisabled();
    fireEvent.click(screen.getByRole('menuitem', { name: 'Move Down in Queue' }));
    expect(cbs.onReorder).toHaveBeenCalledWith('q1', 'down');
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('offers no queue entries for a downloading row, and details for a completed one', () => {
    renderList([...items, makeItem({ id: 'c', status: 'Completed' })]);
    openMenu('d');
    expect(screen.getAllByRole('menuitem').map((m) => m.textContent)).toEqual([
      'Copy Download URL',
      'Remove from List',
      'Delete File from Disk',
    ]);
    openMenu('c');
    expect(screen.getAllByRole('menuitem')[0]).toHaveTextContent('Details & Checksum');
  });

  it('removes from the list at once, keeping the file', () => {
    const cbs = renderList(items);
    openMenu('d');
    fireEvent.click(screen.getByRole('menuitem', { name: 'Remove from List' }));
    expect(cbs.onCancel).toHaveBeenCalledWith('d', false);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('asks before deleting a file from disk', () => {
    const cbs = renderList(items);
    openMenu('q2');
    fireEvent.click(screen.getByRole('menuitem', { name: 'Delete File from Disk' }));
    const dialog = screen.getByRole('dialog');
    expect(dialog).toHaveTextContent('Delete downloaded file "two.bin" from disk?');
    expect(cbs.onCancel).not.toHaveBeenCalled();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Confirm' }));
    expect(cbs.onCancel).toHaveBeenCalledWith('q2', true);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('asks before stopping a download, and a cancel drops the question', () => {
    const cbs = renderList(items);
    fireEvent.click(row('d').getByTitle('Cancel'));
    expect(screen.getByRole('dialog')).toHaveTextContent('Stop and cancel downloading "run.iso"?');
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(row('d').getByTitle('Cancel'));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Confirm' }));
    expect(cbs.onCancel).toHaveBeenCalledWith('d', false);
  });

  it('copies the URL to the clipboard when there is one', () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    renderList(items);
    openMenu('q1');
    fireEvent.click(screen.getByRole('menuitem', { name: 'Copy Download URL' }));
    expect(writeText).toHaveBeenCalledWith('https://files.test/path/file.bin');
  });
});
