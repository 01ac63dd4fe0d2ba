// The built page in demonstration mode, served under the host's content-security policy.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { assertNoProblems, openDemo, screenshotPath, useBuiltPage } from './browser.mjs';

const env = useBuiltPage();
const loadPage = (options) => openDemo(env, options);

function rowOf(page, id) {
  return page.locator(`[data-testid="download-row"][data-id="${id}"]`);
}

describe('demonstration mode', () => {
  test('shows the four samples in the light theme without errors or policy violations', async () => {
    const { context, page, problems } = await loadPage();
    try {
      assert.equal(await page.title(), 'DiroZadorira - Multi-Segmented 3D Download Manager');
      const ids = await page.getByTestId('download-row').evaluateAll((rows) => rows.map((r) => r.dataset.id));
      assert.deepEqual(ids, ['demo-1', 'demo-2', 'demo-3', 'demo-4']);
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), false);
      assert.match(await rowOf(page, 'demo-2').innerText(), /24\.0 MB \/ 24\.0 MB/);
      // The response carried the policy, and the page still drew its styled layout under it.
      const background = await page.evaluate(() => getComputedStyle(document.querySelector('[data-theme]')).backgroundImage);
      assert.match(background, /bg-aero-waves-.*\.png/);
      await page.waitForTimeout(300);
      await page.screenshot({ path: screenshotPath('demo-light') });
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });

  test('loads both font families from the build, with no network', async () => {
    const { context, page, problems } = await loadPage();
    try {
      const fonts = await page.evaluate(async () => {
        await document.fonts.ready;
        const mono = await document.fonts.load('600 12px "JetBrains Mono"');
        const sans = await document.fonts.load('700 16px "Plus Jakarta Sans"');
        return {
          mono: mono.map((f) => f.status),
          sans: sans.map((f) => f.status),
          monoReady: document.fonts.check('600 12px "JetBrains Mono"'),
          sansReady: document.fonts.check('700 16px "Plus Jakarta Sans"'),
        };
      });
      assert.ok(fonts.mono.length > 0 && fonts.mono.every((s) => s === 'loaded'), `JetBrains Mono: ${fonts.mono}`);
      assert.ok(fonts.sans.length > 0 && fonts.sans.every((s) => s === 'loaded'), `Plus Jakarta Sans: ${fonts.sans}`);
      assert.ok(fonts.monoReady && fonts.sansReady);
      const fontFiles = env.server.requests.filter((p) => p.endsWith('.woff2'));
      assert.ok(fontFiles.some((p) => p.includes('jetbrains-mono')), 'a JetBrains Mono file was served');
      assert.ok(fontFiles.some((p) => p.includes('plus-jakarta-sans')), 'a Plus Jakarta Sans file was served');
      assert.ok(!env.server.requests.some((p) => p.endsWith('.woff')), 'no woff fallback was fetched');
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });

  test('switches to the dark theme, keeps it across a reload, and advances the samples', async () => {
    const { context, page, problems } = await loadPage();
    try {
      await page.getByRole('button', { name: 'Switch to Dark Mode' }).click();
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), true);
      assert.equal(await page.evaluate(() => localStorage.getItem('qivo_theme')), 'dark');
      await page.reload();
      await page.getByTestId('download-row').first().waitFor();
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), true);
      await page.getByRole('button', { name: 'Switch to Light Mode' }).waitFor();

      const percent = () => rowOf(page, 'demo-1').getByTestId('row-percent').innerText();
      const before = await percent();
      await page.waitForFunction((old) => document.querySelector('[data-id="demo-1"] [data-testid="row-percent"]')?.textContent !== old, before);
      assert.notEqual(await page.getByTestId('total-speed').innerText(), '0.0 KB/s');
      await page.screenshot({ path: screenshotPath('demo-dark') });
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });

  test('the root element carries the theme from the first drawn view on and through every switch', async () => {
    // Runs at every DOM change, before the browser paints it: a root class set later would show
    // one frame of the views in the other theme.
    function watchThemeMarks() {
      window.__themeChecks = 0;
      window.__themeMismatches = [];
      new MutationObserver(() => {
        const view = document.querySelector('[data-theme]');
        if (!view) return;
        window.__themeChecks += 1;
        const dark = document.documentElement.classList.contains('dark');
        if (dark !== (view.dataset.theme === 'dark')) window.__themeMismatches.push(`${view.dataset.theme} view under a ${dark ? 'dark' : 'light'} root`);
      }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['class', 'data-theme'] });
    }
    const { context, page, problems } = await loadPage({ initScript: [watchThemeMarks, { content: "localStorage.setItem('qivo_theme', 'dark');" }] });
    try {
      await page.getByRole('button', { name: 'Switch to Light Mode' }).click();
      await page.getByRole('button', { name: 'Switch to Dark Mode' }).click();
      await page.getByRole('button', { name: 'Switch to Light Mode' }).waitFor();
      const { checks, mismatches } = await page.evaluate(() => ({ checks: window.__themeChecks, mismatches: window.__themeMismatches }));
      assert.ok(checks >= 3, `the view was seen drawn (${checks} times)`);
      assert.deepEqual(mismatches, []);
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });

  test('row actions and the Clear Completed confirmation, which closes only through its buttons', async () => {
    const { context, page, problems } = await loadPage();
    try {
      const iso = rowOf(page, 'demo-1');
      await iso.getByRole('button', { name: 'Pause' }).click();
      await iso.getByText('Paused', { exact: true }).waitFor();
      await iso.getByRole('button', { name: 'Resume' }).waitFor();

      await rowOf(page, 'demo-3').getByRole('button', { name: 'More Options' }).click();
      await page.getByRole('menuitem', { name: 'Move Up in Queue' }).click();
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="download-row"]')[1]?.dataset.id === 'demo-3');
      await rowOf(page, 'demo-4').getByRole('button', { name: 'More Options' }).click();
      assert.equal(await page.getByRole('menuitem', { name: 'Move Down in Queue' }).isDisabled(), true);
      await page.screenshot({ path: screenshotPath('demo-row-menu') });
      await page.getByRole('menuitem', { name: 'Schedule' }).click();
      const schedule = page.getByRole('dialog', { name: 'Schedule' });
      await schedule.waitFor();
      await page.keyboard.press('Escape');
      await schedule.waitFor({ state: 'detached' });

      await page.getByRole('button', { name: 'Clear Completed' }).click();
      const dialog = page.getByRole('dialog', { name: 'Clear Completed Downloads?' });
      await dialog.waitFor();
      await page.keyboard.press('Escape');
      await page.mouse.click(10, 10);
      assert.equal(await dialog.isVisible(), true, 'Escape and a backdrop click leave it open');
      await page.screenshot({ path: screenshotPath('demo-confirm-clear') });
      await dialog.getByRole('button', { name: 'Yes, Clear List' }).click();
      await rowOf(page, 'demo-2').waitFor({ state: 'detached' });

      await page.getByRole('button', { name: 'Clear Completed' }).click();
      const notice = page.getByTestId('notice');
      await notice.waitFor();
      assert.match(await notice.innerText(), /There are no completed downloads in the list\./);
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });

  test('cancels the browser default of a drop outside drop targets', async () => {
    const { context, page, problems } = await loadPage();
    try {
      const prevented = await page.evaluate(() => {
        const results = [];
        for (const type of ['dragover', 'drop']) {
          const event = new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: new DataTransfer() });
          document.querySelector('header').dispatchEvent(event);
          results.push(event.defaultPrevented);
        }
        return results;
      });
      assert.deepEqual(prevented, [true, true]);
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });
});
