import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { ErrorBoundary } from './ErrorBoundary';

function Broken(): never {
  throw new Error('drawing failed');
}

describe('ErrorBoundary', () => {
  it('replaces a failed view with the recovery screen and logs the failure', () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const reload = vi.fn();
    vi.stubGlobal('location', { ...window.location, reload });
    render(
      <ErrorBoundary>
        <Broken />
      </ErrorBoundary>,
    );
    expect(screen.getByText('DiroZadorira Recovery')).toBeInTheDocument();
    expect(screen.getByText('A rendering exception was intercepted:')).toBeInTheDocument();
    expect(screen.getByText(/drawing failed/)).toBeInTheDocument();
    expect(errors).toHaveBeenCalledWith('DiroZadorira UI Render Error:', expect.any(Error), expect.any(String));
    fireEvent.click(screen.getByRole('button', { name: 'Reload Application' }));
    expect(reload).toHaveBeenCalled();
    vi.unstubAllGlobals();
  });
});
