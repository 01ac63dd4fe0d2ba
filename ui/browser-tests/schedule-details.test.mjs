// The schedule, details and about dialogs in the built page: screenshots of all three in both
// themes (demonstration mode), and against the real core when dz-headless is built: a download
// scheduled a minute ahead starts by itself, the digests of a finished loopback download match
// sha256sum and md5sum and one is copied, and the page keeps polling while a file of several
// gigabytes is hashed.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync, truncateSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { assertNoProblems, localFieldText, openDemo, openPage, snapshot, useBuiltPage } from './browser.mjs';
import { httpHostShim, invoke, SKIP_WITHOUT_CORE, useRealCore } from './core.mjs';
import { makeBytes } from './file-server.mjs';

const VERSION = readFileSync(fileURLToPath(new URL('../../VERSION', import.meta.url)), 'utf8').trim();

/** `sha256sum` or `md5sum` of a file, run beside the test; resolves to the hexadecimal digest. */
function digestInBackground(tool, path) {
  return new Promise((resolve, reject) => {
    const child = spawn(tool, [path]);
    let out = '';
    child.stdout.on('data', (chunk) => (out += chunk));
    child.on('error', reject);
    child.on('close', (code) => (code === 0 ? resolve(out.split(' ')[0]) : reject(new Error(`${tool} exited with ${code}`))));
  });
}

function row(page, id) {
  return page.locator(`[data-testid="download-row"][data-id="${id}"]`);
}

async function openRowMenuEntry(page, id, entry) {
  await row(page, id).getByTitle('More Options').click();
  await page.getByRole('menuitem', { name: entry }).click();
}

async function rowStatus(page, id) {
  return (await row(page, id).getByTestId('status-badge').innerText()).trim().toLowerCase();
}

describe('schedule, details and about dialogs in demonstration mode', () => {
  const built = useBuiltPage();

  test('all three open from the list and the sidebar, in the light and the dark theme', async () => {
    const { context, page, problems } = await openDemo(built);
    try {
      const ids = await page.getByTestId('download-row').evaluateAll((rows) => rows.map((r) => [r.dataset.id, r.innerText]));
      const completed = ids.find(([, text]) => /completed/i.test(text))?.[0];
      const waiting = ids.find(([, text]) => /queued|paused|scheduled|failed/i.test(text))?.[0];
      assert.ok(completed && waiting, 'the demonstration list has a completed and a waiting download');

      for (const theme of ['light', 'dark']) {
        if (theme === 'dark') await page.getByRole('button', { name: 'Switch to Dark Mode' }).click();

        await openRowMenuEntry(page, waiting, 'Schedule');
        const schedule = page.getByRole('dialog', { name: 'Schedule' });
        await schedule.getByRole('button', { name: 'Tonight 2 AM' }).click();
        await snapshot(page, `dialog-schedule-${theme}`);
        await page.keyboard.press('Escape');
        await schedule.waitFor({ state: 'detached' });

        await openRowMenuEntry(page, completed, 'Details & Checksum');
        const details = page.getByRole('dialog', { name: 'Details & Checksum' });
        const sha = details.getByTestId('digest-value-sha256');
        if ((await sha.innerText()).includes('Click compute')) await details.getByRole('button', { name: 'Calculate SHA-256' }).click();
        await page.waitForFunction(() => /^[0-9a-f]{64}$/.test(document.querySelector('[data-testid="digest-value-sha256"]')?.textContent ?? ''));
        await snapshot(page, `dialog-details-${theme}`);
        await page.keyboard.press('Escape');
        await details.waitFor({ state: 'detached' });

        await page.getByRole('button', { name: /About DiroZadorira/ }).click();
        const about = page.getByRole('dialog', { name: /Qivo ?Download/ });
        await about.getByText(`Version ${VERSION} (64-bit)`).waitFor();
        await snapshot(page, `dialog-about-${theme}`);
        await about.getByRole('button', { name: 'Close' }).last().click();
        await about.waitFor({ state: 'detached' });
      }
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });

  test('in a right-to-left page the row menu opens inside the list, and the dialogs follow', async () => {
    const { context, page, problems } = await openDemo(built);
    try {
      await page.evaluate(() => document.documentElement.setAttribute('dir', 'rtl'));
      const rows = await page.getByTestId('download-row').evaluateAll((all) => all.map((r) => r.dataset.id));
      const list = page.getByTestId('download-list');
      await row(page, rows.at(-1)).getByTitle('More Options').click();
      const menu = page.getByRole('menu');
      await menu.waitFor();
      // The menu hangs from the button's outer edge, so it never reaches past the list's far side.
      const [listBox, menuBox] = [await list.boundingBox(), await menu.boundingBox()];
      assert.ok(menuBox.x >= listBox.x, `the menu starts inside the list (${menuBox.x} < ${listBox.x})`);
      assert.equal(await list.evaluate((el) => el.scrollLeft), 0, 'the list was not pushed sideways');
      await page.getByRole('menuitem').first().click();
      await page.getByRole('dialog').waitFor();
      await snapshot(page, 'dialog-from-menu-rtl');
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });
});

describe('schedule and details against the real core', { skip: SKIP_WITHOUT_CORE }, () => {
  const FILE = 'payload.bin';
  const bytes = makeBytes(2 * 1024 * 1024);
  const env = useRealCore(FILE, bytes);

  // The shared shim, and a log of when each poll's list answer arrived.
  function countListAnswers() {
    window.__listAnswers = [];
    const host = window.__DZ_HOST__;
    window.__DZ_HOST__ = {
      invoke: (cmd, args) =>
        host.invoke(cmd, args).then((value) => {
          if (cmd === 'get_all_downloads') window.__listAnswers.push(Date.now());
          return value;
        }),
    };
  }

  async function loadHosted() {
    const session = await openPage(env.browser, { initScript: [httpHostShim, countListAnswers] });
    await session.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(env.pageServer.url).origin });
    await session.page.goto(env.pageServer.url);
    await session.page.getByTestId('list-panel').waitFor();
    return session;
  }

  async function addDownload(dir, startNow) {
    const envelope = await invoke(env.core.port, 'add_download', {
      req: { url: env.fileServer.url, save_dir: join(env.core.work, dir), chunks_count: 4, start_now: startNow },
    });
    assert.ok(envelope.ok, JSON.stringify(envelope));
    return envelope.value;
  }

  async function waitForStatus(page, id, pattern, ms = 60_000) {
    await row(page, id).waitFor();
    const deadline = Date.now() + ms;
    while (!pattern.test(await rowStatus(page, id))) {
      if (Date.now() > deadline) throw new Error(`${id} never reached ${pattern}; it shows ${await rowStatus(page, id)}`);
      await page.waitForTimeout(150);
    }
  }

  test('a download scheduled a minute ahead starts by itself when its time comes', async () => {
    const { context, page, problems } = await loadHosted();
    try {
      const item = await addDownload('scheduled', false);
      await waitForStatus(page, item.id, /paused/);

      // The next whole minute at least 15 s away: the field holds minutes only.
      const at = Math.ceil((Date.now() + 15_000) / 60_000) * 60_000;
      await openRowMenuEntry(page, item.id, 'Schedule');
      const dialog = page.getByRole('dialog', { name: 'Schedule' });
      await dialog.getByLabel('Select Date & Time to Begin').fill(localFieldText(at));
      await dialog.getByRole('button', { name: 'Confirm Schedule' }).click();
      await dialog.waitFor({ state: 'detached' });
      await waitForStatus(page, item.id, /scheduled/);
      const stored = (await invoke(env.core.port, 'get_download', { id: item.id })).value;
      assert.equal(stored.scheduled_at, at);

      // Opened again, the dialog shows the time that is set.
      await openRowMenuEntry(page, item.id, 'Schedule');
      assert.equal(await dialog.getByLabel('Select Date & Time to Begin').inputValue(), localFieldText(at));
      await page.keyboard.press('Escape');

      await waitForStatus(page, item.id, /downloading|completed/, at - Date.now() + 30_000);
      assert.ok(Date.now() >= at, 'it did not start before its time');
      await waitForStatus(page, item.id, /completed/);
      assert.deepEqual(readFileSync(stored.save_path), bytes);
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });

  test('SHA-256 and MD5 of a finished download match sha256sum and md5sum, and one is copied', async () => {
    const { context, page, problems } = await loadHosted();
    try {
      const item = await addDownload('digests', true);
      await waitForStatus(page, item.id, /completed/);
      const sha256 = execFileSync('sha256sum', [item.save_path], { encoding: 'utf8' }).split(' ')[0];
      const md5 = execFileSync('md5sum', [item.save_path], { encoding: 'utf8' }).split(' ')[0];

      await openRowMenuEntry(page, item.id, 'Details & Checksum');
      const dialog = page.getByRole('dialog', { name: 'Details & Checksum' });
      await dialog.getByRole('button', { name: 'Calculate SHA-256' }).click();
      await dialog.getByRole('button', { name: 'Calculate MD5' }).click();
      await dialog.getByText(sha256).waitFor();
      await dialog.getByText(md5).waitFor();

      await dialog.getByTestId('digest-sha256').getByRole('button', { name: 'Copy' }).click();
      await dialog.getByTestId('digest-sha256').getByRole('button', { name: 'Copied!' }).waitFor();
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), sha256);
      await dialog.getByTestId('digest-sha256').getByRole('button', { name: 'Copy' }).waitFor();

      const stored = (await invoke(env.core.port, 'get_download', { id: item.id })).value;
      assert.equal(stored.checksum_sha256, sha256);
      assert.equal(stored.checksum_md5, md5);
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });

  test('the page keeps polling and answering while a file of several gigabytes is hashed', async (t) => {
    const { context, page, problems } = await loadHosted();
    try {
      const item = await addDownload('large', true);
      await waitForStatus(page, item.id, /completed/);
      // Swap the finished file for a sparse 4 GiB one: hashing it takes seconds, storing it nothing.
      truncateSync(item.save_path, 4 * 1024 ** 3);
      const expected = { sha256: digestInBackground('sha256sum', item.save_path), md5: digestInBackground('md5sum', item.save_path) };

      await openRowMenuEntry(page, item.id, 'Details & Checksum');
      const dialog = page.getByRole('dialog', { name: 'Details & Checksum' });
      const started = await page.evaluate(() => Date.now());
      await dialog.getByRole('button', { name: 'Calculate MD5' }).click();
      await dialog.getByTestId('digest-md5').getByRole('button', { name: 'Calculating...' }).waitFor();
      // The page still answers the user: the other digest starts at once beside the first.
      await dialog.getByRole('button', { name: 'Calculate SHA-256' }).click();
      await dialog.getByTestId('digest-sha256').getByRole('button', { name: 'Calculating...' }).waitFor();

      // The page's own timers, watched until both digests are in: a blocked page would stall them.
      const longestGap = await page.evaluate(
        () =>
          new Promise((resolve) => {
            const done = () =>
              ['sha256', 'md5'].every((a) => /^[0-9a-f]+$/.test(document.querySelector(`[data-testid="digest-value-${a}"]`)?.textContent ?? ''));
            let last = performance.now();
            let longest = 0;
            const tick = () => {
              const now = performance.now();
              longest = Math.max(longest, now - last);
              last = now;
              if (done()) resolve(longest);
              else setTimeout(tick, 50);
            };
            setTimeout(tick, 50);
          }),
      );
      const finished = await page.evaluate(() => Date.now());
      const answers = await page.evaluate(([from, to]) => window.__listAnswers.filter((t) => t > from && t < to), [started, finished]);
      const seconds = (finished - started) / 1000;
      // A core that held its answers until the digest was done would leave one gap as long as the
      // hashing; answered polls leave gaps near the 600 ms interval (longer on a loaded machine).
      const marks = [started, ...answers, finished];
      const longestPollGap = Math.max(...marks.slice(1).map((t, i) => t - marks[i]));
      t.diagnostic(
        `4 GiB hashed (SHA-256 and MD5 side by side) in ${seconds.toFixed(1)} s; ${answers.length} polls answered, ` +
          `longest wait between answers ${longestPollGap} ms; longest page timer gap ${longestGap.toFixed(0)} ms`,
      );

      assert.ok(seconds > 2, `hashing took long enough to matter (${seconds.toFixed(1)} s)`);
      assert.ok(longestPollGap < (finished - started) / 2, `polls were answered all along (longest wait ${longestPollGap} ms)`);
      assert.ok(longestGap < (finished - started) / 2, `the page's timers ran on time (longest gap ${longestGap.toFixed(0)} ms)`);
      assert.equal(await dialog.getByTestId('digest-value-sha256').innerText(), await expected.sha256);
      assert.equal(await dialog.getByTestId('digest-value-md5').innerText(), await expected.md5);
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });
});
