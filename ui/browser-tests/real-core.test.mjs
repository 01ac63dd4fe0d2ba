// The built page against the real core: dz-headless --http answers the commands, the page reaches
// it through the same host object that the desktop program injects, and a download from a
// loopback server is shown in progress, completes, and is announced once.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { DIST_DIR, launchBrowser, openPage, screenshotPath } from './browser.mjs';
import { makeBytes, serveFile } from './file-server.mjs';
import { serveStatic } from './static-server.mjs';

function findHeadless(dir, depth = 4) {
  if (!dir || !existsSync(dir)) return null;
  const direct = join(dir, 'dz-headless');
  if (existsSync(direct) && statSync(direct).isFile()) return direct;
  if (depth === 0) return null;
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    if (!entry.isDirectory() || entry.name.startsWith('.') || entry.name === 'CMakeFiles') continue;
    const found = findHeadless(join(dir, entry.name), depth - 1);
    if (found) return found;
  }
  return null;
}

const headless = findHeadless(process.env.DZ_BUILD_DIR);
const skip = headless
  ? false
  : `no dz-headless binary under DZ_BUILD_DIR (${process.env.DZ_BUILD_DIR ?? 'not set'}); the real-core test needs it`;

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

async function invoke(port, cmd, args = {}) {
  const answer = await fetch(`http://127.0.0.1:${port}/invoke/${cmd}`, { method: 'POST', body: JSON.stringify(args) });
  return answer.json();
}

async function waitForCore(port, child) {
  const deadline = Date.now() + 15_000;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`dz-headless exited with ${child.exitCode}`);
    try {
      const envelope = await invoke(port, 'get_settings');
      if (envelope.ok) return;
    } catch {
      // Not listening yet.
    }
    if (Date.now() > deadline) throw new Error('dz-headless did not answer within 15 s');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// The desktop program's bridge shim, talking HTTP to dz-headless through the page's own origin.
function httpHostShim() {
  window.__DZ_HOST__ = {
    invoke: (cmd, args) =>
      fetch(`/invoke/${cmd}`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args ?? {}) })
        .then((response) => response.json())
        .then((envelope) => (envelope.ok ? envelope.value : Promise.reject(envelope.error))),
  };
  // Count completion chimes: each one makes exactly one oscillator.
  window.__chimes = 0;
  const Base = window.AudioContext;
  if (Base) {
    window.AudioContext = class extends Base {
      createOscillator() {
        window.__chimes += 1;
        return super.createOscillator();
      }
    };
  }
}

describe('the page against the real core', { skip }, () => {
  const FILE = 'payload.bin';
  const bytes = makeBytes(8 * 1024 * 1024);
  let work;
  let core;
  let corePort;
  let fileServer;
  let pageServer;
  let browser;

  before(async () => {
    work = mkdtempSync(join(tmpdir(), 'dz-ui-core-'));
    fileServer = await serveFile(FILE, bytes);
    corePort = await freePort();
    core = spawn(headless, ['--http', String(corePort)], {
      env: { ...process.env, XDG_DATA_HOME: join(work, 'data'), HOME: work },
      stdio: ['pipe', 'ignore', 'inherit'],
    });
    await waitForCore(corePort, core);
    pageServer = await serveStatic(DIST_DIR, { backendPort: corePort });
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await pageServer?.close();
    if (core && core.exitCode === null) {
      core.stdin.end();
      core.kill('SIGTERM');
    }
    await fileServer?.close();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  test('a loopback download shows progress, completes and is announced once', async () => {
    const { context, page, problems } = await openPage(browser, { initScript: httpHostShim });
    try {
      await page.goto(pageServer.url);
      await page.getByText('No downloads in this view').waitFor();

      const saveDir = join(work, 'downloads');
      const added = await page.evaluate(
        ([url, dir]) => window.__DZ_HOST__.invoke('add_download', { req: { url, save_dir: dir, chunks_count: 4, start_now: true } }),
        [fileServer.url, saveDir],
      );
      assert.equal(added.filename, FILE);

      const row = page.locator(`[data-testid="download-row"][data-id="${added.id}"]`);
      await row.waitFor();
      const seen = new Set();
      const deadline = Date.now() + 60_000;
      while (!(await row.getByTestId('status-badge').innerText()).match(/completed/i)) {
        seen.add(await row.getByTestId('row-percent').innerText());
        if (Date.now() > deadline) throw new Error(`no completion; percentages seen: ${[...seen].join(' ')}`);
        await page.waitForTimeout(150);
      }
      const partial = [...seen].filter((p) => p !== '0.0%' && p !== '100.0%');
      assert.ok(partial.length > 0, `progress was shown on the way: ${[...seen].join(' ')}`);
      assert.equal(await row.getByTestId('row-percent').innerText(), '100.0%');

      const notice = page.getByTestId('notice');
      await notice.waitFor();
      assert.match(await notice.innerText(), new RegExp(FILE.replace('.', '\\.')));
      await page.waitForTimeout(2000); // three more polls
      assert.equal(await page.evaluate(() => window.__chimes), 1, 'one chime for one completion');
      await page.screenshot({ path: screenshotPath('real-core-completed') });

      assert.deepEqual(readFileSync(join(saveDir, FILE)), bytes);
      assert.deepEqual(problems, [], problems.join('\n'));
    } finally {
      await context.close();
    }
  });
});
