import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { LINKS } from '../links';
import { AboutDialog } from './AboutDialog';
import { APP_VERSION } from '../version';

function setup(isOpen = true) {
  const onClose = vi.fn();
  const view = render(<AboutDialog isOpen={isOpen} onClose={onClose} />);
  return { onClose, view };
}

describe('about dialog', () => {
  it('shows the name, the package version and the three facts', () => {
    setup();
    const dialog = screen.getByRole('dialog', { name: /^Qivo ?Download$/ });
    expect(dialog).toHaveTextContent(`Version ${APP_VERSION} (64-bit)`);
    const facts = screen.getByTestId('about-facts');
    expect(facts).toHaveTextContent('Developer & Publisher:The DiroZadorira project');
    expect(facts).toHaveTextContent('Acceleration:8–16x HTTP Range');
    expect(dialog).toHaveTextContent('© 2025 DiroZadorira. All rights reserved.');
  });

  it('opens its four links in a new browsing context, from the one list of addresses', () => {
    setup();
    const links = within(screen.getByRole('dialog')).getAllByRole('link');
    expect(links.map((a) => [a.textContent, a.getAttribute('href')])).toEqual([
      ['Official Website', LINKS.website],
      ['Contact & Support', LINKS.support],
      ['Online Documentation', LINKS.documentation],
      ["What's New & Release Notes", LINKS.whatsNew],
    ]);
    for (const a of links) {
      expect(a).toHaveAttribute('target', '_blank');
      expect(a).toHaveAttribute('rel', 'noreferrer');
    }
  });

  it('closes on Escape, its X (which has no tooltip) and Close, not on the backdrop; draws nothing closed', () => {
    const { onClose, view } = setup();
    fireEvent.click(screen.getByTestId('dialog-backdrop'));
    expect(onClose).not.toHaveBeenCalled();
    const x = screen.getAllByRole('button', { name: 'Close' })[0]!;
    expect(x).not.toHaveAttribute('title');
    fireEvent.click(x);
    fireEvent.click(screen.getAllByRole('button', { name: 'Close' })[1]!);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(3);
    view.rerender(<AboutDialog isOpen={false} onClose={onClose} />);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
