// The settings dialog and the details dialog's chunk table as drawn, in demonstration mode: each
// tab starts at its top, the card's corners, the table header's letters, and the top bar's search
// field showing where the keyboard is.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { assertNoProblems, openDemo, useBuiltPage } from './browser.mjs';

describe('settings and details looks in demonstration mode', () => {
  const built = useBuiltPage();

  test('each settings tab opens at its top, in a card rounded 1.5rem', async () => {
    const { context, page, problems } = await openDemo(built, { viewport: { width: 980, height: 650 } });
    try {
      await page.getByRole('button', { name: 'Queue & Engine Settings' }).click();
      const dialog = page.getByRole('dialog', { name: 'Preferences & Settings' });
      await dialog.waitFor();
      const content = dialog.getByTestId('settings-content');
      const tab = (name) => dialog.getByRole('navigation').getByRole('button', { name: new RegExp(`^${name}`) });
      for (const [from, to, heading] of [
        ['Downloads & Speed', 'Language & i18n', 'Select Display Language'],
        ['Language & i18n', 'Downloads & Speed', 'Storage & Location'],
        ['3D Visualizer & Look', 'Network & Engine', 'Queue & Engine Automation'],
      ]) {
        await tab(from).click();
        // Scrolled to the far end of the first tab, as a user reading it to its end would be.
        const scrolled = await content.evaluate((el) => {
          el.scrollTop = el.scrollHeight;
          return el.scrollTop;
        });
        assert.ok(scrolled > 0, `${from} scrolls at 980x650`);
        await tab(to).click();
        await dialog.getByText(heading, { exact: true }).waitFor();
        assert.equal(await content.evaluate((el) => el.scrollTop), 0, `${to} opened scrolled down after ${from}`);
      }
      assert.equal(await dialog.evaluate((el) => getComputedStyle(el).borderTopLeftRadius), '24px');
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });

  test('the chunk table header reads as written, not in capitals', async () => {
    const { context, page, problems } = await openDemo(built);
    try {
      await page.locator('[data-id="demo-2"]').getByTitle('More Options').click();
      await page.getByRole('menuitem', { name: 'Details & Checksum' }).click();
      const dialog = page.getByRole('dialog', { name: 'Details & Checksum' });
      const header = await dialog.getByTestId('chunk-table').evaluate((table) =>
        [...table.previousElementSibling.children].map((cell) => ({ shown: cell.innerText, transform: getComputedStyle(cell).textTransform })),
      );
      assert.deepEqual(
        header,
        ['Chunk', 'Byte Range', 'Progress', 'Status'].map((shown) => ({ shown, transform: 'none' })),
      );
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });

  test('the top bar search field shows a focus ring when tabbed to', async () => {
    const { context, page, problems } = await openDemo(built);
    try {
      const field = page.getByTestId('search-field');
      // A ring is an outline or a box shadow around the field.
      const ring = () =>
        field.evaluate((el) => {
          const style = getComputedStyle(el);
          return style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0 ? `outline ${style.outlineWidth} ${style.outlineColor}` : style.boxShadow;
        });
      const before = await ring();
      // From the start of the page, Tab by Tab to the field.
      for (let i = 0; i < 40 && (await page.evaluate(() => document.activeElement?.type)) !== 'search'; i++) {
        await page.keyboard.press('Tab');
      }
      assert.equal(await page.evaluate(() => document.activeElement?.type), 'search');
      const focused = await ring();
      assert.notEqual(focused, 'none', 'no ring around the focused field');
      assert.notEqual(focused, before, 'the field looks the same focused as not');
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });
});
