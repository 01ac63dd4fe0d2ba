// A page of another origin cannot drive the real core. Any page the user opens can send requests
// to a loopback port: a no-cors fetch with a text/plain body needs no preflight, so unless the
// core refuses it, such a page could start a download into a folder of its choosing or delete a
// finished file. The core is dz-headless --http; the hostile page is served from another
// loopback port.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from './browser.mjs';
import { invoke, SKIP_WITHOUT_CORE, startCore } from './core.mjs';
import { makeBytes, serveFile } from './file-server.mjs';

// Serves one blank page on 127.0.0.1 at a free port: the other origin.
function serveBlankPage() {
  const server = createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end('<!doctype html><title>elsewhere</title>');
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({ url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((done) => server.close(() => done())) });
    });
  });
}

async function waitForStatus(port, id, status) {
  const deadline = Date.now() + 30_000;
  for (;;) {
    const item = (await invoke(port, 'get_download', { id })).value;
    if (item?.status === status) return item;
    if (Date.now() > deadline) throw new Error(`download ${id} is ${item?.status}, not ${status}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

describe('a page of another origin', { skip: SKIP_WITHOUT_CORE }, () => {
  const FILE = 'report.bin';
  const bytes = makeBytes(256 * 1024);
  const env = {};
  before(async () => {
    env.fileServer = await serveFile(FILE, bytes, { bytesPerTick: 256 * 1024, tickMs: 1 });
    env.core = await startCore();
    env.elsewhere = await serveBlankPage();
    env.browser = await launchBrowser();
  });
  after(async () => {
    await env.browser?.close();
    await env.elsewhere?.close();
    await env.fileServer?.close();
    env.core?.stop();
  });

  test('can neither start a download nor delete a finished file', async () => {
    const { port } = env.core;
    const saveDir = join(env.core.work, 'mine');
    const added = await invoke(port, 'add_download', { req: { url: env.fileServer.url, save_dir: saveDir, start_now: true } });
    assert.equal(added.ok, true, JSON.stringify(added));
    await waitForStatus(port, added.value.id, 'Completed');
    const finished = join(saveDir, FILE);
    assert.deepEqual(readFileSync(finished), bytes);

    const context = await env.browser.newContext();
    try {
      const page = await context.newPage();
      await page.goto(env.elsewhere.url);
      const attackDir = join(env.core.work, 'chosen-by-the-page');
      const outcome = await page.evaluate(
        async ([core, url, dir, id]) => {
          // What needs no preflight: the answers are opaque, but the requests are sent.
          const simple = (cmd, args) =>
            fetch(`${core}/invoke/${cmd}`, { method: 'POST', mode: 'no-cors', headers: { 'content-type': 'text/plain' }, body: JSON.stringify(args) });
          await simple('add_download', { req: { url, save_dir: dir, start_now: true } });
          await simple('cancel_download', { id, deleteFile: true });
          // A request the core would read needs a preflight, which gets no CORS approval.
          let read = 'answered';
          try {
            await fetch(`${core}/invoke/get_all_downloads`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' });
          } catch {
            read = 'blocked';
          }
          return { read };
        },
        [`http://127.0.0.1:${port}`, env.fileServer.url, attackDir, added.value.id],
      );
      assert.equal(outcome.read, 'blocked', 'the page cannot read the list');

      await new Promise((resolve) => setTimeout(resolve, 1500)); // time for a started download to show
      const list = (await invoke(port, 'get_all_downloads')).value;
      assert.deepEqual(
        list.map((item) => [item.id, item.status]),
        [[added.value.id, 'Completed']],
        'no download was added and the finished one was not cancelled',
      );
      assert.deepEqual(readFileSync(finished), bytes, 'the finished file is still there, unchanged');
      assert.equal(existsSync(attackDir), false, 'nothing was written where the page asked');
    } finally {
      await context.close();
    }
  });
});
