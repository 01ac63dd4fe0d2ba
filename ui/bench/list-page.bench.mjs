// The page with a long download list (not run by the tests): serves the built page under its
// content-security policy with a stand-in host whose list holds N downloads (default 10000), five
// of them moving on every answer, and measures for SAMPLES polls the time from a list answer's
// arrival (its text still to parse, as the bridge delivers it) to the frame after it, and to the
// first frame that shows it (the first row's speed, a frame late at most), the main thread's busy share over the run, the rows in the document and the page's JS heap.
// HOST=parsed: the stand-in host offers only answers its shim has parsed, on the page's thread.
// VIEW3D=hidden closes the three-dimensional view first: headless chromium draws its WebGL in
// software and reads every frame back, which otherwise dominates the figures at any N.
//   node bench/list-page.bench.mjs [N]      (after npm run build)
import { launchBrowser, openPage, DIST_DIR } from '../browser-tests/browser.mjs';
import { serveStatic } from '../browser-tests/static-server.mjs';

const n = Number(process.argv[2] ?? 10000);
const samples = Number(process.env.SAMPLES ?? 20);
const hide3D = process.env.VIEW3D === 'hidden';
const parsedOnly = process.env.HOST === 'parsed';

function standInHost({ n, parsedOnly }) {
  const statuses = ['Completed', 'Completed', 'Completed', 'Paused', 'Failed', 'Queued'];
  const items = [];
  for (let i = 0; i < n; i++) {
    const status = i < 5 ? 'Downloading' : statuses[i % statuses.length];
    const count = 1 + (i % 16);
    const size = (1 + (i % 50)) * 1048576;
    const part = Math.floor(size / count);
    const chunks = [];
    for (let c = 0; c < count; c++) {
      const start = c * part;
      const end = c === count - 1 ? size - 1 : start + part - 1;
      chunks.push({ index: c, start_byte: start, end_byte: end, current_byte: status === 'Completed' ? end + 1 : start, speed_bps: 0, status: status === 'Completed' ? 'Completed' : 'Pending' });
    }
    items.push({
      id: `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`, url: `http://127.0.0.1:9/files/file-${i}.bin`,
      filename: `file-${i}.bin`, save_path: `/home/user/Downloads/file-${i}.bin`, total_bytes: size,
      downloaded_bytes: status === 'Completed' ? size : 0, speed_bps: 0, eta_seconds: 0, status,
      error_message: status === 'Failed' ? 'Connection refused' : null, chunks_count: count, supports_ranges: true,
      chunks, scheduled_at: null, created_at: 1700000000000 + i * 1000,
      completed_at: status === 'Completed' ? 1700000060000 + i * 1000 : null, checksum_sha256: null, checksum_md5: null,
    });
  }
  const settings = { max_concurrent_downloads: 5, default_chunks_count: 8, default_save_dir: '/home/user/Downloads', speed_limit_kbps: null, auto_start: true, notifications: false, sound: false, language: 'en', theme: 'light' };
  // Only the moving downloads are written again for each answer; the rest is text made once, as
  // the host hands the page text it has already written.
  const restText = JSON.stringify(items.slice(5));
  const restBytes = new TextEncoder().encode(`,${restText.slice(1)}}`);
  window.__listBench = { samples: [], shown: [] };
  let polls = 0;
  // The list answer's envelope, as the host writes it: the moving downloads first, then the rest.
  function listHead() {
    polls += 1;
    for (let i = 0; i < 5; i++) {
      const item = items[i];
      const chunk = item.chunks[0];
      chunk.current_byte = Math.min(chunk.end_byte + 1, chunk.current_byte + 4096);
      chunk.speed_bps = 1000000;
      item.downloaded_bytes += 4096;
      item.speed_bps = 1000000;
    }
    // The first row's speed differs from one answer to the next, to see when an answer shows.
    items[0].speed_bps = 1000000 + (polls % 50) * 10000;
    return `{"ok":true,"value":${JSON.stringify(items.slice(0, 5)).slice(0, -1)}`;
  }
  // The ways a host hands the answer over: parsed by its shim (`invoke`), or unparsed (`invokeRaw`)
  // as UTF-8 bytes, as the browser tests' shim does. The time counts from the moment the answer
  // is there.
  function answer(reply) {
    const speed = `${(items[0].speed_bps / 1e6).toFixed(2)} MB/s`;
    return new Promise((resolve) => setTimeout(() => {
      const arrived = performance.now();
      resolve(reply());
      requestAnimationFrame(() => setTimeout(() => window.__listBench.samples.push(performance.now() - arrived)));
      const seen = () => {
        const elapsed = performance.now() - arrived;
        if (document.querySelector('[data-testid="download-row"]')?.textContent.includes(speed)) window.__listBench.shown.push(elapsed);
        else if (elapsed < 10000) requestAnimationFrame(seen);
      };
      requestAnimationFrame(seen);
    }));
  }
  const host = {
    invokeRaw(cmd) {
      if (cmd === 'get_all_downloads') {
        const head = new TextEncoder().encode(listHead());
        const bytes = new Uint8Array(head.length + restBytes.length);
        bytes.set(head);
        bytes.set(restBytes, head.length);
        return answer(() => bytes.buffer);
      }
      return this.invoke(cmd).then((value) => JSON.stringify({ ok: true, value }));
    },
    invoke(cmd) {
      if (cmd === 'get_all_downloads') {
        const text = `${listHead()},${restText.slice(1)}}`;
        return answer(() => JSON.parse(text).value);
      }
      if (cmd === 'get_global_stats') return Promise.resolve({ total_downloads: n, active_downloads: 5, completed_downloads: 0, total_speed_bps: 5000000, total_downloaded_bytes: 0 });
      if (cmd === 'get_settings') return Promise.resolve(settings);
      if (cmd === 'get_default_save_dir') return Promise.resolve(settings.default_save_dir);
      return Promise.resolve(null);
    },
  };
  if (parsedOnly) delete host.invokeRaw;
  window.__DZ_HOST__ = host;
}

const server = await serveStatic(DIST_DIR);
const browser = await launchBrowser();
try {
  const { page } = await openPage(browser, { viewport: { width: 1400, height: 900 }, initScript: [[standInHost, { n, parsedOnly }]].map(([f, a]) => ({ content: `(${f})(${JSON.stringify(a)})` })) });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.goto(server.url);
  await page.getByTestId('download-row').first().waitFor({ timeout: 120000 });
  if (hide3D) {
    // A click through the DOM: a loaded main thread can hold off an input event for a long time.
    await page.evaluate(() => document.querySelector('[data-testid="view3d-label"]').closest('button').click());
    await page.getByTestId('view3d-panel').waitFor({ state: 'detached' });
  }
  await page.waitForFunction(() => window.__listBench.samples.length >= 2, null, { timeout: 120000 });
  await page.evaluate(() => {
    window.__listBench.samples = [];
    window.__listBench.shown = [];
  });
  const metric = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const before = await metric();
  const started = Date.now();
  await page.waitForFunction((k) => window.__listBench.samples.length >= k, samples, { timeout: 600000, polling: 200 });
  const wall = (Date.now() - started) / 1000;
  const after = await metric();
  const times = (await page.evaluate(() => window.__listBench.samples)).slice(0, samples).sort((a, b) => a - b);
  const shown = (await page.evaluate(() => window.__listBench.shown)).sort((a, b) => a - b);
  const rows = await page.getByTestId('download-row').count();
  const busy = (after.TaskDuration - before.TaskDuration) / wall;
  console.log(`n=${n}${hide3D ? ' (3D view hidden)' : ''}${parsedOnly ? ' (answers parsed by the host shim)' : ''}`);
  console.log(`poll_to_frame_median_ms=${times[Math.floor(times.length / 2)].toFixed(1)}`);
  console.log(`poll_to_frame_max_ms=${times[times.length - 1].toFixed(1)}`);
  console.log(`poll_to_shown_median_ms=${shown.length ? shown[Math.floor(shown.length / 2)].toFixed(1) : 'none'}`);
  console.log(`main_thread_busy_share=${busy.toFixed(2)}`);
  console.log(`rows_in_document=${rows}`);
  console.log(`js_heap_used_mib=${(after.JSHeapUsedSize / 1048576).toFixed(0)}`);
  console.log(`dom_nodes=${after.Nodes}`);
} finally {
  await browser.close();
  await server.close();
}
