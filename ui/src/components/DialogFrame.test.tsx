import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import { ConfirmFrame } from './ConfirmFrame';
import { DialogFrame } from './DialogFrame';

/**
 * A page with a control behind the dialogs, the button that opens the first dialog, and a second
 * dialog that the first one opens over itself. `withField` gives the first dialog a text field.
 */
function Page({ withField = true, secondDismissable = true }: { withField?: boolean; secondDismissable?: boolean }) {
  const [first, setFirst] = useState(false);
  const [second, setSecond] = useState(false);
  return (
    <>
      <input aria-label="Behind" />
      <button type="button" onClick={() => setFirst(true)}>
        Open
      </button>
      <DialogFrame isOpen={first} icon={null} title="First" onClose={() => setFirst(false)}>
        <button type="button">Before field</button>
        {withField && <input aria-label="Name" />}
        <button type="button" onClick={() => setSecond(true)}>
          Open second
        </button>
      </DialogFrame>
      <DialogFrame
        isOpen={second}
        icon={null}
        title="Second"
        onClose={() => setSecond(false)}
        dismissable={secondDismissable}
      >
        <button type="button" onClick={() => setSecond(false)}>
          Done
        </button>
      </DialogFrame>
    </>
  );
}

function focused() {
  return document.activeElement;
}

describe('dialog frame keyboard', () => {
  it('moves the focus to the first field on opening, or to the card when it has none', async () => {
    const user = userEvent.setup();
    for (const withField of [true, false]) {
      const view = render(<Page withField={withField} />);
      await user.click(screen.getByRole('button', { name: 'Open' }));
      const expected = withField ? screen.getByLabelText('Name') : screen.getByRole('dialog', { name: 'First' });
      expect(focused()).toBe(expected);
      view.unmount();
    }
  });

  it('keeps Tab and Shift+Tab inside the card, and gives the focus back to the opener on closing', async () => {
    const user = userEvent.setup();
    render(<Page />);
    const opener = screen.getByRole('button', { name: 'Open' });
    await user.click(opener);
    const dialog = screen.getByRole('dialog', { name: 'First' });
    const seen: (Element | null)[] = [];
    for (let i = 0; i < 6; i++) {
      await user.tab();
      seen.push(focused());
    }
    expect(seen.every((element) => dialog.contains(element))).toBe(true);
    // From the card's first control (the X) Shift+Tab goes to its last.
    screen.getByRole('button', { name: 'Close (Esc)' }).focus();
    await user.tab({ shift: true });
    expect(focused()).toBe(screen.getByRole('button', { name: 'Open second' }));
    await user.tab();
    expect(focused()).toBe(screen.getByRole('button', { name: 'Close (Esc)' }));
    // Shift+Tab as WebKitGTK reports it: the key unidentified, the physical key Tab.
    fireEvent.keyDown(window, { key: 'Unidentified', code: 'Tab', shiftKey: true });
    expect(focused()).toBe(screen.getByRole('button', { name: 'Open second' }));
    screen.getByRole('button', { name: 'Close (Esc)' }).focus();

    // Focus put behind the card by a script comes back into it.
    act(() => screen.getByLabelText('Behind').focus());
    expect(dialog.contains(focused())).toBe(true);

    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(focused()).toBe(opener);
  });

  it('closes only the topmost dialog on Escape, and a confirmation on top ignores it', async () => {
    const user = userEvent.setup();
    for (const secondDismissable of [true, false]) {
      const view = render(<Page secondDismissable={secondDismissable} />);
      await user.click(screen.getByRole('button', { name: 'Open' }));
      const openSecond = screen.getByRole('button', { name: 'Open second' });
      await user.click(openSecond);
      expect(focused()).toBe(screen.getByRole('dialog', { name: 'Second' }));

      await user.keyboard('{Escape}');
      expect(screen.queryByRole('dialog', { name: 'First' })).not.toBeNull();
      expect(screen.queryByRole('dialog', { name: 'Second' }) === null).toBe(secondDismissable);
      if (!secondDismissable) await user.click(screen.getByRole('button', { name: 'Done' }));
      expect(focused()).toBe(openSecond);

      await user.keyboard('{Escape}');
      expect(screen.queryByRole('dialog')).toBeNull();
      view.unmount();
    }
  });
});

describe('row confirmation keyboard', () => {
  it('takes the focus, keeps Tab inside and ignores Escape', async () => {
    const user = userEvent.setup();
    function Asking() {
      const [open, setOpen] = useState(true);
      return (
        <>
          <button type="button">Behind</button>
          {open && (
            <ConfirmFrame widthClass="max-w-sm" backdropClass="bg-black/60" label="Confirmation">
              <button type="button" onClick={() => setOpen(false)}>
                Cancel
              </button>
              <button type="button">Confirm</button>
            </ConfirmFrame>
          )}
        </>
      );
    }
    render(<Asking />);
    const frame = screen.getByRole('dialog', { name: 'Confirmation' });
    expect(focused()).toBe(frame);
    for (let i = 0; i < 4; i++) {
      await user.tab();
      expect(frame.contains(focused())).toBe(true);
    }
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).not.toBeNull();
  });
});
