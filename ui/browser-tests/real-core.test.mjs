// The built page against the real core: dz-headless --http answers the commands, the page reaches
// it through the same host object that the desktop program injects, and a download from a
// loopback server is shown in progress, completes, and is announced once.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { countChimes, openPage, screenshotPath } from './browser.mjs';
import { httpHostShim, morePolls, SKIP_WITHOUT_CORE, useRealCore } from './core.mjs';
import { makeBytes } from './file-server.mjs';

describe('the page against the real core', { skip: SKIP_WITHOUT_CORE }, () => {
  const FILE = 'payload.bin';
  const bytes = makeBytes(8 * 1024 * 1024);
  // Each range stops halfway until the test has seen the transfer in progress.
  const env = useRealCore(FILE, bytes, { holdHalfway: true });

  test('a loopback download shows progress, completes and is announced once', async () => {
    const { context, page, problems } = await openPage(env.browser, { initScript: [httpHostShim, countChimes] });
    try {
      await page.goto(env.pageServer.url);
      await page.getByText('No downloads in this view').waitFor();

      const saveDir = join(env.core.work, 'downloads');
      const added = await page.evaluate(
        ([url, dir]) => window.__DZ_HOST__.invoke('add_download', { req: { url, save_dir: dir, chunks_count: 4, start_now: true } }),
        [env.fileServer.url, saveDir],
      );
      assert.equal(added.filename, FILE);

      const row = page.locator(`[data-testid="download-row"][data-id="${added.id}"]`);
      await row.waitFor();
      // Progress on the way: a percentage between none and all while the server holds halfway.
      const percent = row.getByTestId('row-percent');
      await page.waitForFunction(
        (el) => {
          const value = Number.parseFloat(el.textContent ?? '');
          return value > 0 && value < 100;
        },
        await percent.elementHandle(),
        { timeout: 60_000 },
      );
      assert.match(await row.getByTestId('status-badge').innerText(), /downloading/i);
      env.fileServer.release();
      await row.getByTestId('status-badge').getByText(/completed/i).waitFor({ timeout: 60_000 });
      assert.equal(await percent.innerText(), '100.0%');

      const notice = page.getByTestId('notice');
      await notice.waitFor();
      assert.match(await notice.innerText(), new RegExp(FILE.replace('.', '\\.')));
      await morePolls(page, 3);
      assert.equal(await page.evaluate(() => window.__chimes), 1, 'one chime for one completion');
      await page.screenshot({ path: screenshotPath('real-core-completed') });

      assert.deepEqual(readFileSync(join(saveDir, FILE)), bytes);
      assert.deepEqual(problems, [], problems.join('\n'));
    } finally {
      await context.close();
    }
  });
});
