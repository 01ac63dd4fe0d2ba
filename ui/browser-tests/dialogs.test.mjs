// The add and import dialogs in the built page: in demonstration mode (with screenshots of both
// dialogs in both themes), and against the real core when dz-headless is built, where a probed
// and added download and an imported list are fetched from a loopback server to the end, and a
// new download stays selected when a list answer from before the add arrives after it.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { assertNoProblems, localFieldText, openDemo, openPage, snapshot, useBuiltPage } from './browser.mjs';
import { httpHostShim, invoke, morePolls, SKIP_WITHOUT_CORE, useRealCore } from './core.mjs';
import { makeBytes, serveFile } from './file-server.mjs';

const ADD_BUTTON = 'Add a new file download';
const IMPORT_BUTTON = 'Import batch list of URLs from a .txt or .csv file';

async function grantClipboard(context, url) {
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(url).origin });
}

/** Puts `text` on the clipboard and presses the dialog's paste button. */
async function pasteIntoAddDialog(page, dialog, text) {
  await page.evaluate((t) => navigator.clipboard.writeText(t), text);
  await dialog.getByRole('button', { name: 'Paste from Clipboard' }).click();
  await page.waitForFunction((t) => document.getElementById('dz-add-url')?.value === t, text);
}

function addDialog(page) {
  return page.getByRole('dialog', { name: 'New Download' });
}

function importDialog(page) {
  return page.getByRole('dialog', { name: 'Import List' });
}

async function rowIds(page) {
  return page.getByTestId('download-row').evaluateAll((rows) => rows.map((r) => r.dataset.id));
}

describe('add and import dialogs in demonstration mode', () => {
  const built = useBuiltPage();

  async function loadDemo() {
    return openDemo(built, { beforeLoad: (context) => grantClipboard(context, built.server.url) });
  }

  test('pastes, probes and adds a scheduled download; Escape closes and the next opening starts afresh', async () => {
    const { context, page, problems } = await loadDemo();
    try {
      await page.getByTitle(ADD_BUTTON).click();
      const dialog = addDialog(page);
      await dialog.waitFor();
      const url = dialog.getByLabel('Download URL');
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'dz-add-url', 'the URL field has the focus');

      await pasteIntoAddDialog(page, dialog, 'http://127.0.0.1:9/isos/debian-12.7.0-amd64-netinst.iso?mirror=1');
      assert.equal(await dialog.getByLabel('Save As Filename').inputValue(), 'debian-12.7.0-amd64-netinst.iso');
      await dialog.getByRole('button', { name: 'Probe' }).click();
      const panel = dialog.getByTestId('probe-panel');
      await panel.waitFor();
      assert.match(await panel.innerText(), /Size: 122\.5 MB/);
      assert.match(await panel.innerText(), /Range Requests: Supported \(8–16x multi-chunk ready\)/);
      assert.match(await dialog.getByTestId('chunk-badge').innerText(), /^12 Streams/);
      await snapshot(page, 'dialog-add-light');

      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      await page.getByRole('button', { name: 'Switch to Dark Mode' }).click();
      await page.getByTitle(ADD_BUTTON).click();
      assert.equal(await url.inputValue(), '', 'opening from the button starts blank');

      await pasteIntoAddDialog(page, dialog, 'http://127.0.0.1:9/media/big-buck-bunny-4k.mp4');
      await dialog.getByRole('button', { name: 'Probe' }).click();
      await panel.waitFor();
      await dialog.getByLabel('Schedule Download Later').check();
      await dialog.getByLabel('Specify exact time to start').fill(localFieldText(Date.now() - 60_000));
      await dialog.getByRole('button', { name: 'Queue & Schedule' }).click();
      await dialog.getByText('Scheduled time must be in the future').waitFor();

      const startAt = Date.now() + 3 * 3600_000;
      await dialog.getByLabel('Specify exact time to start').fill(localFieldText(startAt));
      await snapshot(page, 'dialog-add-dark');
      await dialog.getByRole('button', { name: 'Queue & Schedule' }).click();
      await dialog.waitFor({ state: 'detached' });

      const row = page.locator('[data-testid="download-row"]', { hasText: 'big-buck-bunny-4k.mp4' });
      await row.waitFor();
      assert.match(await row.getByTestId('status-badge').innerText(), /scheduled/i);
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });

  test('the keyboard stays in the open dialog, and one Escape closes it and gives the focus back', async () => {
    const { context, page, problems } = await loadDemo();
    // Where the focus is: the name of the dialog it is in (null outside any), and its control.
    const focus = () =>
      page.evaluate(() => {
        const active = document.activeElement;
        const dialog = active?.closest('[role="dialog"]');
        const label = (element) => element?.getAttribute('aria-label') ?? element?.getAttribute('title') ?? element?.textContent?.trim() ?? null;
        return { dialog: dialog ? (dialog.getAttribute('aria-label') ?? dialog.querySelector('h2')?.textContent ?? '') : null, control: label(active) };
      });
    try {
      const opener = page.getByTitle(ADD_BUTTON);
      await opener.focus();
      await page.keyboard.press('Enter');
      await addDialog(page).waitFor();
      await page.getByLabel('Download URL').fill('http://127.0.0.1:9/kept.iso');
      // More presses than the card has controls: the search field and Import List behind it are never reached.
      for (let i = 0; i < 30; i++) {
        await page.keyboard.press('Tab');
        assert.equal((await focus()).dialog, 'New Download', `Tab ${i + 1} stays in the dialog`);
      }
      assert.equal(await page.getByLabel('Download URL').inputValue(), 'http://127.0.0.1:9/kept.iso');
      await addDialog(page).getByRole('button', { name: 'Close (Esc)' }).focus();
      await page.keyboard.press('Shift+Tab');
      assert.equal((await focus()).control, 'Start Multi-Chunk Download', 'Shift+Tab from the first control goes to the last');
      await page.keyboard.press('Tab');
      assert.equal((await focus()).control, 'Close (Esc)', 'and Tab from the last to the first');
      await page.keyboard.press('Escape');
      await addDialog(page).waitFor({ state: 'detached' });
      assert.equal((await focus()).control, ADD_BUTTON, 'the focus is back on New Download');

      for (const [button, name] of [
        [/^About DiroZadorira/, /^Qivo ?Download$/],
        ['Queue & Engine Settings', /Settings/],
      ]) {
        const sidebarButton = page.getByRole('button', { name: button });
        await sidebarButton.click();
        const dialog = page.getByRole('dialog', { name });
        await dialog.waitFor();
        assert.notEqual((await focus()).dialog, null, `${name}: the focus is in the card on opening`);
        await page.keyboard.press('Tab');
        assert.notEqual((await focus()).dialog, null, `${name}: the first Tab stays in the card`);
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
        assert.equal(await sidebarButton.evaluate((element) => element === document.activeElement), true, `${name}: the focus is back on its opener`);
      }

      const row = page.getByTestId('download-row').first();
      await row.getByRole('button', { name: 'More Options' }).click();
      await page.getByRole('menuitem', { name: 'Delete File from Disk' }).click();
      const confirm = page.getByRole('dialog', { name: 'Confirmation' });
      await confirm.waitFor();
      for (let i = 0; i < 4; i++) {
        await page.keyboard.press('Tab');
        assert.equal((await focus()).dialog, 'Confirmation', 'Tab stays in the confirmation');
      }
      await page.keyboard.press('Escape');
      assert.equal(await confirm.isVisible(), true, 'the confirmation ignores Escape');
      await confirm.getByRole('button', { name: 'Cancel' }).click();
      await confirm.waitFor({ state: 'detached' });
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });

  test('imports a list with valid and invalid lines, from pasted text and from a file', async () => {
    const { context, page, problems } = await loadDemo();
    try {
      const before = await rowIds(page);
      await page.getByTitle(IMPORT_BUTTON).click();
      const dialog = importDialog(page);
      await dialog.waitFor();
      const ready = dialog.getByTestId('ready-count');
      assert.equal(await ready.innerText(), 'No URLs selected');
      assert.equal(await dialog.getByRole('button', { name: /Import & Enqueue/ }).isDisabled(), true);

      await dialog.getByTestId('list-file').setInputFiles({
        name: 'mirrors.txt',
        mimeType: 'text/plain',
        buffer: Buffer.from('# nightly mirrors\nhttp://127.0.0.1:9/nightly/app-x86_64.AppImage\nnot a url\n'),
      });
      await dialog.getByText('1 valid, 1 invalid').waitFor();
      assert.match(await dialog.getByLabel('Or paste download URLs directly below:').inputValue(), /^# nightly mirrors\n/);

      const list = [
        'https://127.0.0.1:9/releases/v2.4.1/toolkit-2.4.1.tar.gz',
        'http://127.0.0.1:9/datasets/weather-2024.csv | weather.csv',
        '# a comment line',
        'ftp://127.0.0.1/pub/legacy.zip',
        'http://127.0.0.1:9/video/conference-keynote-recording.mp4',
        'www.example.invalid/missing-scheme.iso',
      ].join('\n');
      await dialog.getByLabel('Or paste download URLs directly below:').fill(list);
      await dialog.getByText('3 valid, 2 invalid').waitFor();
      assert.equal(await dialog.getByTestId('preview-row').count(), 5);
      assert.equal(await ready.innerText(), '3 files ready to enqueue');
      const enqueue = dialog.getByRole('button', { name: 'Import & Enqueue (3)' });
      assert.equal(await enqueue.isDisabled(), false);
      await snapshot(page, 'dialog-import-light');

      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      await page.getByRole('button', { name: 'Switch to Dark Mode' }).click();
      await page.getByTitle(IMPORT_BUTTON).click();
      assert.equal(await dialog.getByLabel('Or paste download URLs directly below:').inputValue(), '', 'opening starts with an empty list');
      await dialog.getByLabel('Or paste download URLs directly below:').fill(list);
      await dialog.getByText('3 valid, 2 invalid').waitFor();
      await dialog.getByLabel('Add to Queue as Paused/Queued').check();
      await snapshot(page, 'dialog-import-dark');

      await dialog.getByRole('button', { name: 'Import & Enqueue (3)' }).click();
      await dialog.waitFor({ state: 'detached' });
      await page.waitForFunction((n) => document.querySelectorAll('[data-testid="download-row"]').length === n, before.length + 3);
      for (const name of ['toolkit-2.4.1.tar.gz', 'weather.csv', 'conference-keynote-recording.mp4']) {
        await page.locator('[data-testid="download-row"]', { hasText: name }).waitFor();
      }
      assert.equal(await page.locator('[data-testid="download-row"]', { hasText: 'legacy.zip' }).count(), 0);
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });
});

describe('add and import dialogs against the real core', { skip: SKIP_WITHOUT_CORE }, () => {
  const FILE = 'payload.bin';
  const bytes = makeBytes(4 * 1024 * 1024);
  const env = useRealCore(FILE, bytes);

  async function loadHosted() {
    const session = await openPage(env.browser, { initScript: httpHostShim });
    await grantClipboard(session.context, env.pageServer.url);
    await session.page.goto(env.pageServer.url);
    await session.page.getByTestId('list-panel').waitFor();
    return session;
  }

  async function waitForCompletion(page, filename) {
    const row = page.locator('[data-testid="download-row"]', { hasText: filename });
    await row.waitFor();
    const deadline = Date.now() + 60_000;
    while (!(await row.getByTestId('status-badge').innerText()).match(/completed/i)) {
      if (Date.now() > deadline) throw new Error(`${filename} did not complete`);
      await page.waitForTimeout(150);
    }
  }

  test('a pasted URL is probed, added and downloaded to the end', async () => {
    const { context, page, problems } = await loadHosted();
    try {
      const saveDir = join(env.core.work, 'single');
      await page.getByTitle(ADD_BUTTON).click();
      const dialog = addDialog(page);
      await pasteIntoAddDialog(page, dialog, env.fileServer.url);
      assert.equal(await dialog.getByLabel('Save As Filename').inputValue(), FILE);
      await dialog.getByRole('button', { name: 'Probe' }).click();
      const panel = dialog.getByTestId('probe-panel');
      await panel.waitFor();
      assert.match(await panel.innerText(), /Size: 4\.0 MB/);
      assert.match(await panel.innerText(), /Supported \(8–16x multi-chunk ready\)/);
      await dialog.getByLabel('Storage & Location').fill(saveDir);
      await dialog.getByRole('button', { name: 'Start Multi-Chunk Download' }).click();
      await dialog.waitFor({ state: 'detached' });

      await waitForCompletion(page, FILE);
      assert.deepEqual(readFileSync(join(saveDir, FILE)), bytes);
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });

  test('an imported list sends only its valid lines, and they download', async () => {
    const { context, page, problems } = await loadHosted();
    try {
      const saveDir = join(env.core.work, 'batch');
      const before = (await invoke(env.core.port, 'get_all_downloads')).value.length;
      await page.getByTitle(IMPORT_BUTTON).click();
      const dialog = importDialog(page);
      const list = [`${env.fileServer.url} | first.bin`, 'not a url', `${env.fileServer.url} | second.bin`, 'ftp://127.0.0.1/legacy.zip'].join('\n');
      await dialog.getByLabel('Or paste download URLs directly below:').fill(list);
      await dialog.getByText('2 valid, 2 invalid').waitFor();
      await dialog.getByLabel('Target Folder').fill(saveDir);
      await dialog.getByRole('button', { name: 'Import & Enqueue (2)' }).click();
      await dialog.waitFor({ state: 'detached' });

      await waitForCompletion(page, 'first.bin');
      await waitForCompletion(page, 'second.bin');
      assert.equal((await invoke(env.core.port, 'get_all_downloads')).value.length, before + 2, 'only the two valid lines were added');
      assert.deepEqual(readFileSync(join(saveDir, 'first.bin')), bytes);
      assert.deepEqual(readFileSync(join(saveDir, 'second.bin')), bytes);
      assert.equal(existsSync(join(saveDir, 'legacy.zip')), false);
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });

  test('a new download stays selected when a list asked for before the add answers after it', async () => {
    // A download that stays Downloading: the list from before the add has a row to fall back to.
    const stalled = await serveFile('stalled.bin', bytes, { holdHalfway: true });
    const { context, page, problems } = await loadHosted();
    let running;
    try {
      running = (await invoke(env.core.port, 'add_download', { req: { url: stalled.url, save_dir: join(env.core.work, 'stalled'), start_now: true } })).value;
      await page.locator(`[data-testid="download-row"][data-id="${running.id}"]`).getByTestId('status-badge').getByText(/downloading/i).waitFor();

      await page.getByTitle(ADD_BUTTON).click();
      const dialog = addDialog(page);
      await dialog.getByLabel('Download URL').fill(env.fileServer.url);
      await dialog.getByLabel('Save As Filename').fill('picked.bin');
      await dialog.getByLabel('Storage & Location').fill(join(env.core.work, 'picked'));

      // The next list answer is fetched from the core now, without the new download, and is
      // handed to the page only when the test lets it go.
      let letGo;
      const released = new Promise((resolve) => {
        letGo = resolve;
      });
      let holding = true;
      let heldNow;
      const held = new Promise((resolve) => {
        heldNow = resolve;
      });
      await page.route('**/invoke/get_all_downloads', async (route) => {
        if (!holding) return route.fallback();
        holding = false;
        const response = await route.fetch();
        heldNow(route.request());
        await released;
        await route.fulfill({ response });
      });
      const heldRequest = await held;
      await dialog.getByRole('button', { name: 'Start Multi-Chunk Download' }).click();
      await dialog.waitFor({ state: 'detached' });
      // The 3D view's title names the selected download.
      const title = page.getByTestId('view3d-title');
      await title.getByText('picked.bin').waitFor();

      letGo();
      await (await heldRequest.response()).finished();
      await morePolls(page, 3);
      assert.equal(await title.innerText(), 'picked.bin', 'the new download is still the selected one');
      assertNoProblems(problems);
    } finally {
      await context.close();
      if (running) await invoke(env.core.port, 'cancel_download', { id: running.id, deleteFile: true });
      await stalled.close();
    }
  });
});
