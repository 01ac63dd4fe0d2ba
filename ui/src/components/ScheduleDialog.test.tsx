import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeItem } from '../test/fixtures';
import type { DownloadItem } from '../types';
import { ScheduleDialog, type ScheduleDialogProps } from './ScheduleDialog';

// 10:00:30 local time; the dialog reads the clock when it opens, on a preset and on submit.
const NOW = new Date(2026, 4, 14, 10, 0, 30).getTime();
const local = (h: number, mi: number, d = 14) => new Date(2026, 4, d, h, mi).getTime();

function setup(download: DownloadItem | null = makeItem({ id: 'w', status: 'Paused', filename: 'waiting.iso' })) {
  const onClose = vi.fn();
  const onSaveSchedule = vi.fn();
  let props: ScheduleDialogProps = { isOpen: true, download, onClose, onSaveSchedule };
  const view = render(<ScheduleDialog {...props} />);
  const rerender = (change: Partial<ScheduleDialogProps>) => {
    props = { ...props, ...change };
    view.rerender(<ScheduleDialog {...props} />);
  };
  return { onClose, onSaveSchedule, rerender };
}

const field = () => screen.getByLabelText<HTMLInputElement>('Select Date & Time to Begin');
const confirm = () => screen.getByRole<HTMLButtonElement>('button', { name: 'Confirm Schedule' });
const type = (value: string) => fireEvent.change(field(), { target: { value } });

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
});
afterEach(() => {
  vi.useRealTimers();
});

describe('opening', () => {
  it.each<[string, number | null, string]>([
    ['a start time ahead, to the minute', local(18, 45) + 12_345, '2026-05-14T18:45'],
    ['a start time that has passed', local(9, 0), ''],
    ['no start time', null, ''],
  ])('with %s', (_, scheduledAt, text) => {
    setup(makeItem({ status: 'Scheduled', scheduled_at: scheduledAt }));
    expect(field().value).toBe(text);
    expect(confirm().disabled).toBe(text === '');
  });

  it('shows the file name under the title and draws nothing without a download', () => {
    const { rerender } = setup();
    expect(screen.getByRole('dialog', { name: 'Schedule' })).toHaveTextContent('waiting.iso');
    rerender({ download: null });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('starts afresh for another download: its own time, no error', () => {
    const { rerender } = setup();
    type('2026-05-14T09:00');
    fireEvent.click(confirm());
    expect(screen.getByRole('alert')).toBeInTheDocument();
    rerender({ download: makeItem({ id: 'other', status: 'Scheduled', scheduled_at: local(22, 5) }) });
    expect(screen.queryByRole('alert')).toBeNull();
    expect(field().value).toBe('2026-05-14T22:05');
  });
});

describe('presets', () => {
  it.each([
    ['+15 Mins', '2026-05-14T10:15'],
    ['+1 Hour', '2026-05-14T11:00'],
    ['Tonight 2 AM', '2026-05-15T02:00'],
  ])('%s fills the field', (name, text) => {
    setup();
    fireEvent.click(screen.getByRole('button', { name }));
    expect(field().value).toBe(text);
    expect(confirm().disabled).toBe(false);
  });

  it('leaves an error standing; editing the field clears it', () => {
    setup();
    type('2026-05-14T09:59');
    fireEvent.click(confirm());
    fireEvent.click(screen.getByRole('button', { name: '+1 Hour' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Please select a time in the future');
    type('2026-05-14T12:00');
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('typing', () => {
  it('shows an empty field empty, with the format to type as its placeholder', () => {
    setup();
    expect(field()).toHaveValue('');
    expect(field()).toHaveAttribute('placeholder', 'YYYY-MM-DD HH:MM');
    expect(field()).toHaveClass('font-mono');
    expect(confirm()).toBeDisabled();
  });

  it('says what a partly typed time lacks and keeps Confirm disabled, also for Enter', () => {
    const { onSaveSchedule } = setup();
    type('2026-05-14');
    expect(screen.getByTestId('time-missing')).toHaveTextContent('Add the time of day (HH:MM) after the date');
    expect(confirm()).toBeDisabled();
    fireEvent.submit(field());
    expect(onSaveSchedule).not.toHaveBeenCalled();
    expect(screen.queryByRole('alert')).toBeNull();
    type('2026-05-14 12:3');
    expect(screen.getByTestId('time-missing')).toHaveTextContent('Complete the time of day as HH:MM');
    type('2026-05-14 12:30');
    expect(screen.queryByTestId('time-missing')).toBeNull();
    expect(confirm()).toBeEnabled();
    fireEvent.click(confirm());
    expect(onSaveSchedule).toHaveBeenCalledExactlyOnceWith('w', local(12, 30));
  });
});

describe('submitting', () => {
  it('refuses a time one minute in the past and sends nothing', () => {
    const { onSaveSchedule, onClose } = setup();
    type('2026-05-14T09:59');
    fireEvent.click(confirm());
    expect(screen.getByRole('alert')).toHaveTextContent('Please select a time in the future');
    expect(onSaveSchedule).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
  });

  it('hands over the id and local epoch milliseconds and closes at once; Enter in the field does the same', () => {
    const { onSaveSchedule, onClose } = setup();
    fireEvent.click(screen.getByRole('button', { name: '+15 Mins' }));
    fireEvent.submit(field());
    expect(onSaveSchedule).toHaveBeenCalledExactlyOnceWith('w', local(10, 15));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('closes on Escape, the X and Cancel, but not on the backdrop', () => {
    const { onClose } = setup();
    fireEvent.click(screen.getByTestId('dialog-backdrop'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.click(screen.getByTitle('Close (Esc)'));
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onClose).toHaveBeenCalledTimes(3);
  });
});
