// The settings dialog in the built page against the real core: what it saves reaches the core
// (clamped), its settings file and the page's next polls; a right-to-left language turns the page.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { assertNoProblems, countChimes, openPage, screenshotPath } from './browser.mjs';
import { httpHostShim, invoke, morePolls, SKIP_WITHOUT_CORE, useRealCore } from './core.mjs';
import { makeBytes } from './file-server.mjs';

describe('the settings dialog against the real core', { skip: SKIP_WITHOUT_CORE }, () => {
  const FILE = 'settings-probe.bin';
  const bytes = makeBytes(256 * 1024);
  const env = useRealCore(FILE, bytes);

  async function coreSettings() {
    const envelope = await invoke(env.core.port, 'get_settings');
    assert.equal(envelope.ok, true);
    return envelope.value;
  }

  function settingsFile() {
    return JSON.parse(readFileSync(join(env.core.work, 'data', 'DiroZadorira', 'settings.json'), 'utf8'));
  }

  async function openSettings(page, label = 'Queue & Engine Settings', title = 'Preferences & Settings') {
    await page.getByRole('button', { name: label }).click();
    const dialog = page.getByRole('dialog', { name: title });
    await dialog.waitFor();
    // Edits made before the fresh settings arrive are replaced by them.
    await page.locator('[role="dialog"][aria-busy="false"]').waitFor();
    return dialog;
  }

  const tab = (dialog, name) => dialog.getByRole('navigation').getByRole('button', { name: new RegExp(`^${name}`) }).click();

  test('saves every control, clamped, to the core and its file; the next polls follow the switches', async () => {
    // Values beyond the controls' ranges, stored before the page opens.
    const before = await coreSettings();
    await invoke(env.core.port, 'update_settings', {
      settings: { ...before, max_concurrent_downloads: 15, default_chunks_count: 20, speed_limit_kbps: 300 },
    });

    const { context, page, problems } = await openPage(env.browser, { initScript: [httpHostShim, countChimes] });
    try {
      await page.goto(env.pageServer.url);
      await page.getByTestId('list-panel').waitFor();

      let dialog = await openSettings(page);
      await dialog.getByTestId('hardware-box').waitFor();
      await dialog.getByTestId('concurrent-badge').filter({ hasText: '15 Active Files' }).waitFor();
      assert.equal(await dialog.getByLabel('Default Multi-Segment Chunks per Download').evaluate((s) => s.selectedIndex), -1);
      await dialog.getByRole('button', { name: 'Save Preferences' }).click();
      await dialog.waitFor({ state: 'detached' });
      assert.deepEqual(await coreSettings(), { ...before, max_concurrent_downloads: 15, default_chunks_count: 20, speed_limit_kbps: 300 });

      dialog = await openSettings(page);
      await dialog.getByTestId('concurrent-badge').filter({ hasText: '15 Active Files' }).waitFor();
      // Moved as a user moves it: the keys make the browser's own input events.
      const slider = dialog.getByLabel('Max Concurrent Active Downloads');
      await slider.focus();
      await slider.press('Home');
      for (let i = 1; i < 4; i += 1) await slider.press('ArrowRight');
      await dialog.getByTestId('concurrent-badge').filter({ hasText: '4 Active Files' }).waitFor();
      await dialog.getByLabel('Default Multi-Segment Chunks per Download').selectOption('16');
      // Blanks only: the core puts the user's Downloads folder in their place.
      await dialog.getByLabel('Default Download Destination').fill('   ');
      await tab(dialog, 'Notifications');
      await dialog.getByRole('switch', { name: 'Download Complete Notifications' }).click();
      await dialog.getByRole('switch', { name: 'Sound Chime on Completion' }).click();
      await tab(dialog, 'Network');
      await dialog.getByRole('switch', { name: 'Start Downloads Automatically' }).click();
      await dialog.getByLabel('Speed Limit (KB/s)').fill('1.9');
      await page.screenshot({ path: screenshotPath('settings-real-core-network') });
      await dialog.getByRole('button', { name: 'Save Preferences' }).click();
      await dialog.getByTestId('settings-footer-note').filter({ hasText: 'Saved!' }).waitFor();
      await dialog.waitFor({ state: 'detached' });

      const expected = {
        max_concurrent_downloads: 4,
        default_chunks_count: 16,
        default_save_dir: join(env.core.work, 'Downloads'),
        speed_limit_kbps: 1,
        auto_start: false,
        show_completion_notification: false,
        play_completion_sound: false,
      };
      assert.deepEqual(await coreSettings(), expected);
      assert.deepEqual(settingsFile(), expected);
      assert.equal(await page.evaluate(() => localStorage.getItem('qivo_3d_style')), 'pod');

      dialog = await openSettings(page);
      // It reopens on the tab last shown.
      await dialog.getByLabel('Speed Limit (KB/s)').waitFor();
      await tab(dialog, 'Downloads');
      const picked = join(env.core.work, 'picked');
      await dialog.getByLabel('Default Download Destination').fill(picked);
      await tab(dialog, 'Network');
      await dialog.getByLabel('Speed Limit (KB/s)').fill('');
      await dialog.getByRole('button', { name: 'Save Preferences' }).click();
      await dialog.waitFor({ state: 'detached' });
      assert.deepEqual(await coreSettings(), { ...expected, default_save_dir: picked, speed_limit_kbps: null });

      // The polls read the switches: a download that completes now is neither shown nor chimed.
      const added = await page.evaluate(
        ([url, dir]) => window.__DZ_HOST__.invoke('add_download', { req: { url, save_dir: dir, start_now: true } }),
        [env.fileServer.url, picked],
      );
      const row = page.locator(`[data-testid="download-row"][data-id="${added.id}"]`);
      await row.getByTestId('status-badge').filter({ hasText: /completed/i }).waitFor({ timeout: 60_000 });
      await morePolls(page, 2);
      assert.equal(await page.getByTestId('notice').count(), 0, 'no notice with notifications off');
      assert.equal(await page.evaluate(() => window.__chimes), 0, 'no chime with the sound off');
      assert.deepEqual(readFileSync(join(picked, FILE)), bytes);
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });

  test('a switch to Hebrew turns the page right to left', async () => {
    const { context, page, problems } = await openPage(env.browser, { initScript: httpHostShim });
    try {
      await page.goto(env.pageServer.url);
      await page.getByTestId('list-panel').waitFor();
      const dialog = await openSettings(page);
      await tab(dialog, 'Language');
      await dialog.getByLabel('Search language by name, native script, or code...').fill('israel');
      await dialog.locator('[data-code="he"]').click();
      await dialog.getByTestId('pending-language').filter({ hasText: 'עברית (Save to apply)' }).waitFor();
      await dialog.getByRole('button', { name: 'Save Preferences' }).click();
      await dialog.waitFor({ state: 'detached' });
      assert.deepEqual(await page.evaluate(() => [document.documentElement.dir, document.documentElement.lang]), ['rtl', 'he']);
      assert.equal(await page.evaluate(() => localStorage.getItem('qivo_language')), 'he');
      const sidebar = await page.getByRole('navigation').first().boundingBox();
      assert.ok(sidebar && sidebar.x > page.viewportSize().width / 2, 'the sidebar moved to the right-hand side');
      await page.screenshot({ path: screenshotPath('settings-real-core-hebrew') });
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });
});
