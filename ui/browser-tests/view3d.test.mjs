// The 3D chunk view in the built page with WebGL on (chromium's software GL), fed by a stand-in
// host whose download list the test sets: every style draws, style events switch it live,
// rebuilds give back what they took, zoom stops at its limits, a still scene and a hidden page
// draw nothing, and drops open the add dialog. Screenshots per style in test-results/.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { assertNoProblems, launchBrowser, openPage, screenshotPath, useBuiltPage } from './browser.mjs';

const STYLES = ['pod', 'cylinder', 'matrix', 'ring', 'tower'];

/** A download of `n` chunks in various states, as the core reports it. */
function download(id, n, filename) {
  const size = n * 1_000_000;
  const chunks = Array.from({ length: n }, (_, k) => {
    const start = k * 1_000_000;
    const status = k % 5 === 0 ? 'Completed' : k % 5 === 4 ? 'Failed' : k % 5 === 3 ? 'Pending' : 'Downloading';
    const done = status === 'Completed' ? 1_000_000 : status === 'Pending' ? 0 : ((k * 137) % 1000) * 1000;
    return { index: k, start_byte: start, end_byte: start + 999_999, current_byte: start + done, speed_bps: 0, status };
  });
  return {
    id,
    url: `http://127.0.0.1/${filename}`,
    filename,
    save_path: `/tmp/${filename}`,
    total_bytes: size,
    downloaded_bytes: chunks.reduce((sum, c) => sum + (c.current_byte - c.start_byte), 0),
    speed_bps: 2_500_000,
    eta_seconds: 30,
    status: 'Downloading',
    error_message: null,
    chunks_count: n,
    supports_ranges: true,
    chunks,
    scheduled_at: null,
    created_at: 1,
    completed_at: null,
    checksum_sha256: null,
    checksum_md5: null,
  };
}

/**
 * Runs in the page before its scripts: a host object answering the polls from `window.__list`,
 * and the scene hook that hands the test the live renderer.
 */
function standInHost(list) {
  window.__list = list;
  const settings = {
    max_concurrent_downloads: 3,
    default_chunks_count: 8,
    default_save_dir: '/tmp',
    speed_limit_kbps: null,
    auto_start: true,
    show_completion_notification: false,
    play_completion_sound: false,
  };
  const stats = { total_speed_bps: 0, active_downloads_count: 1, queued_downloads_count: 0, completed_downloads_count: 0, total_downloaded_bytes: 0 };
  window.__polls = 0;
  const answers = {
    get_all_downloads: () => {
      window.__polls += 1;
      return structuredClone(window.__list);
    },
    get_global_stats: () => stats,
    get_settings: () => settings,
    get_default_save_dir: () => '/tmp',
  };
  window.__DZ_HOST__ = Object.freeze({
    invoke: (cmd) => Promise.resolve(cmd in answers ? answers[cmd]() : true),
  });
  window.__DZ_SCENE_PROBE__ = (probe) => {
    window.__scene = probe;
  };
}

const built = useBuiltPage({ webgl: true });

/** The page with the stand-in host serving `list`, once the scene has drawn a few frames. */
async function loadPage(list, { initScript } = {}) {
  const session = await openPage(built.browser, { initScript });
  // Software GL draws every frame of the page on the processor: on a busy machine a frame can
  // take seconds, so waits get room (a hang still fails).
  session.page.setDefaultTimeout(120_000);
  await session.context.addInitScript(standInHost, list);
  await session.page.goto(built.server.url);
  await session.page.getByTestId('download-row').first().waitFor();
  await session.page.waitForFunction(() => window.__scene && window.__scene.builds() > 0 && window.__scene.frames() > 2);
  return session;
}

const builds = (page) => page.evaluate(() => window.__scene.builds());
const cameraZ = (page) => page.evaluate(() => window.__scene.camera.position.z);

/** Waits until the page has polled the list `n` more times and drawn what the last poll brought. */
async function polls(page, n) {
  const start = await page.evaluate(() => window.__polls);
  await page.waitForFunction((s) => window.__polls >= s, start + n + 1);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve))));
}

/** Waits until the browser has offered the page `n` animation frames. */
function browserFrames(page, n) {
  return page.evaluate(
    (count) =>
      new Promise((resolve) => {
        const next = () => (--count <= 0 ? resolve() : requestAnimationFrame(next));
        requestAnimationFrame(next);
      }),
    n,
  );
}

/** Waits until the scene has drawn `n` more frames. */
async function frames(page, n = 3) {
  const start = await page.evaluate(() => window.__scene.frames());
  await page.waitForFunction((s) => window.__scene.frames() >= s, start + n);
}

/**
 * The share of the scene area's pixels that change when the canvas is hidden: how much of the
 * area the scene covers with something other than the panel behind it.
 */
async function sceneCoverage(page, name) {
  const area = page.getByTestId('scene-area');
  const shown = await area.screenshot({ path: screenshotPath(name) });
  await page.evaluate(() => (document.querySelector('[data-testid="scene-area"] canvas').style.visibility = 'hidden'));
  const bare = await area.screenshot();
  await page.evaluate(() => (document.querySelector('[data-testid="scene-area"] canvas').style.visibility = ''));
  return page.evaluate(
    async ([a, b]) => {
      const pixels = async (base64) => {
        const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], { type: 'image/png' }));
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        const context = canvas.getContext('2d');
        context.drawImage(bitmap, 0, 0);
        return context.getImageData(0, 0, bitmap.width, bitmap.height).data;
      };
      const [x, y] = await Promise.all([pixels(a), pixels(b)]);
      let changed = 0;
      for (let i = 0; i < x.length; i += 4) {
        if (Math.abs(x[i] - y[i]) + Math.abs(x[i + 1] - y[i + 1]) + Math.abs(x[i + 2] - y[i + 2]) > 24) changed += 1;
      }
      return changed / (x.length / 4);
    },
    [shown.toString('base64'), bare.toString('base64')],
  );
}

describe('3D chunk view with WebGL', () => {
  test('draws each of the five styles for a 16-chunk download, switching on the style event without a reload', async () => {
    const { context, page, problems } = await loadPage([download('d16', 16, 'sixteen.bin')]);
    try {
      await page.evaluate(() => (window.__sameDocument = true));
      const meta = page.getByTestId('view3d-meta');
      assert.equal(await meta.innerText(), '2.50 MB/s • 16 Chunks • Pod 3D');
      for (const style of STYLES) {
        const before = await builds(page);
        await page.evaluate((s) => {
          localStorage.setItem('qivo_3d_style', s);
          window.dispatchEvent(new CustomEvent('qivo_3d_style_changed', { detail: s }));
        }, style);
        if (style !== 'pod') await page.waitForFunction((b) => window.__scene.builds() > b, before);
        await frames(page);
        assert.equal(await page.evaluate(() => window.__sameDocument), true, 'no reload');
        assert.match(await meta.innerText(), new RegExp(`• ${style[0].toUpperCase()}${style.slice(1)} 3D$`));
        const fills = await page.evaluate(() => {
          const found = [];
          window.__scene.chunkGroup.traverse((o) => {
            if (o.isMesh && o.userData.chunk !== undefined) found.push(o.userData.chunk);
          });
          return found;
        });
        assert.deepEqual(fills, [...Array(16).keys()], `${style}: one fill per chunk`);
        const coverage = await sceneCoverage(page, `view3d-${style}`);
        assert.ok(coverage > 0.03, `${style}: the scene covers ${(coverage * 100).toFixed(1)} % of its area`);
      }
      // An unknown id builds the tower and is named as stored.
      await page.evaluate(() => {
        localStorage.setItem('qivo_3d_style', 'foo');
        window.dispatchEvent(new Event('qivo_3d_style_changed'));
      });
      await meta.getByText('Foo 3D').waitFor();
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });

  test('draws the dark theme with its own fog and grid', async () => {
    const { context, page, problems } = await loadPage([download('d32', 32, 'thirty-two.bin')], {
      initScript: { content: "localStorage.setItem('qivo_theme', 'dark');" },
    });
    try {
      const coverage = await sceneCoverage(page, 'view3d-pod-dark-32');
      assert.ok(coverage > 0.03, `covers ${coverage}`);
      await page.screenshot({ path: screenshotPath('view3d-window-dark') });
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });

  test('gives back every geometry and texture over 50 rebuilds, and polls touch no mesh', async () => {
    const { context, page, problems } = await loadPage([download('a', 16, 'first.bin'), { ...download('b', 8, 'second.bin'), status: 'Paused' }]);
    try {
      await frames(page);
      const memory = () => page.evaluate(() => ({ ...window.__scene.renderer.info.memory, programs: window.__scene.renderer.info.programs.length }));
      const first = await memory();
      const builtFirst = await builds(page);
      assert.ok(first.geometries > 16, `geometries after the first build: ${first.geometries}`);

      // Polls of the same download only update the fills.
      await polls(page, 2);
      assert.equal(await builds(page), builtFirst);

      // Fifty switches between the two rows; every fifth build is drawn before the next switch,
      // so its geometries reach the renderer (software GL makes a frame slow to draw).
      await page.evaluate(async () => {
        const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
        const rows = () => document.querySelectorAll('[data-testid="download-row"]');
        for (let i = 0; i < 50; i += 1) {
          const built = window.__scene.builds();
          rows()[(i + 1) % 2].click();
          while (window.__scene.builds() === built) await frame();
          if (i % 5 !== 4) continue;
          const drawn = window.__scene.frames();
          while (window.__scene.frames() === drawn) await frame();
        }
      });
      await frames(page);
      assert.equal(await builds(page), builtFirst + 50);
      assert.deepEqual(await memory(), first);
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });

  test('stops zooming at 16 and 50, with the buttons and the wheel, and a resize resets the distance', async () => {
    const { context, page, problems } = await loadPage([download('d16', 16, 'sixteen.bin')]);
    try {
      const start = await cameraZ(page);
      for (let i = 0; i < 6; i += 1) await page.getByTitle('Zoom In').click();
      assert.equal(await cameraZ(page), 16);
      for (let i = 0; i < 12; i += 1) await page.getByTitle('Zoom Out').click();
      assert.equal(await cameraZ(page), 50);
      const canvas = page.locator('[data-testid="scene-area"] canvas');
      const box = await canvas.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.wheel(0, -5000);
      await page.waitForFunction(() => window.__scene.camera.position.z === 16);
      await page.mouse.wheel(0, 200);
      await page.waitForFunction(() => window.__scene.camera.position.z === 20);
      await page.mouse.wheel(0, 5000);
      await page.waitForFunction(() => window.__scene.camera.position.z === 50);

      // Still wide enough for the 3D panel beside the list.
      await page.setViewportSize({ width: 1240, height: 760 });
      await page.waitForFunction((z) => window.__scene.camera.position.z !== 50 && window.__scene.camera.position.z !== z, start);
      const size = await page.evaluate(() => {
        const c = document.querySelector('[data-testid="scene-area"] canvas');
        return { w: c.width, h: c.height, cw: c.clientWidth, ch: c.clientHeight, z: window.__scene.camera.position.z };
      });
      assert.equal(size.w, size.cw);
      assert.equal(size.h, size.ch);
      assert.ok(Math.abs(size.z - Math.max(28, 23.5 / Math.min(1, size.cw / size.ch))) < 1e-9, JSON.stringify(size));
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });

  test('draws only while the scene moves or after a change, at most 30 frames a second', async () => {
    // Nothing of this download runs: no chunk pulses.
    const still = download('still', 8, 'still.bin');
    still.status = 'Paused';
    for (const chunk of still.chunks) if (chunk.status === 'Downloading') chunk.status = 'Pending';
    const { context, page, problems } = await loadPage([still, download('running', 8, 'running.bin')]);
    try {
      const drawn = () => page.evaluate(() => window.__scene.frames());
      // The running download is selected first.
      await page.getByTestId('download-row').first().click();
      await page.getByTestId('view3d-title').getByText('still.bin').waitFor();
      // Turning: frames keep coming, never more than the cap lets through. Watched for 1.5 s and
      // until a frame came: on a loaded machine one frame of the new scene can take longer.
      const rate = await page.evaluate(async () => {
        const start = performance.now();
        const first = window.__scene.frames();
        const watching = () => performance.now() - start < 1500 || (window.__scene.frames() === first && performance.now() - start < 60000);
        while (watching()) await new Promise((resolve) => requestAnimationFrame(resolve));
        return { frames: window.__scene.frames() - first, ms: performance.now() - start };
      });
      assert.ok(rate.frames > 0, 'turning draws');
      assert.ok(rate.frames <= rate.ms / 29 + 2, `${rate.frames} frames in ${rate.ms.toFixed(0)} ms`);

      // Still: the polls bring the same record again and nothing is drawn.
      const rotate = page.getByTitle('Toggle 3D Auto-Rotation');
      await rotate.click();
      await page.waitForFunction(() => document.querySelector('[title="Toggle 3D Auto-Rotation"]').getAttribute('aria-pressed') === 'false');
      await page.waitForFunction(() => !window.__scene.drawing());
      const quiet = await drawn();
      await page.waitForTimeout(1500);
      assert.equal(await drawn(), quiet, 'a still scene is not drawn again');

      // A zoom, a drag and a record that changed are each drawn, and then the scene rests again.
      const redrawn = async (change, what) => {
        const before = await drawn();
        await change();
        await page.waitForFunction((b) => window.__scene.frames() > b && !window.__scene.drawing(), before);
        const after = await drawn();
        await page.waitForTimeout(1000);
        assert.equal(await drawn(), after, `rests after ${what}`);
      };
      await redrawn(() => page.getByTitle('Zoom In').click(), 'a zoom');
      const box = await page.locator('[data-testid="scene-area"] canvas').boundingBox();
      await redrawn(async () => {
        await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
        await page.mouse.down();
        await page.mouse.move(box.x + box.width / 2 + 40, box.y + box.height / 2 + 10);
        await page.mouse.up();
      }, 'a drag');
      await redrawn(
        () =>
          page.evaluate(() => {
            window.__list[0].chunks[1].current_byte += 250_000;
          }),
        'a new record',
      );

      // A running chunk pulses, so that download's scene keeps drawing without turning.
      await page.getByTestId('download-row').nth(1).click();
      await page.getByTestId('view3d-title').getByText('running.bin').waitFor();
      await frames(page, 10);

      // Turning again draws again.
      await page.getByTestId('download-row').first().click();
      await page.getByTestId('view3d-title').getByText('still.bin').waitFor();
      await rotate.click();
      await frames(page, 10);
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });

  test('a window where nothing runs and nothing turns runs no endless style animation', async () => {
    // Without a GPU every step of a style animation repaints the whole web view, 3D scene
    // included; what pulses for ever there must be an animated image, which repaints itself.
    const paused = download('paused', 8, 'paused.bin');
    paused.status = 'Paused';
    for (const chunk of paused.chunks) if (chunk.status === 'Downloading') chunk.status = 'Pending';
    const { context, page, problems } = await loadPage([paused]);
    try {
      await page.getByTestId('view3d-title').getByText('paused.bin').waitFor();
      await page.getByTitle('Toggle 3D Auto-Rotation').click();
      await page.waitForFunction(() => !window.__scene.drawing());
      const endless = await page.evaluate(() =>
        document
          .getAnimations()
          .filter((a) => a.effect?.getComputedTiming().iterations === Infinity)
          .map((a) => `${a.animationName} on ${a.effect.target?.outerHTML.slice(0, 80)}`),
      );
      assert.deepEqual(endless, []);
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });

  test('draws nothing while the document is hidden', async () => {
    const { context, page, problems } = await loadPage([download('d16', 16, 'sixteen.bin')]);
    try {
      const setHidden = (hidden) =>
        page.evaluate((h) => {
          Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
          document.dispatchEvent(new Event('visibilitychange'));
        }, hidden);
      await setHidden(true);
      const before = await page.evaluate(() => window.__scene.frames());
      // Frames the scene would have drawn had it been shown, and polls that bring it news.
      await browserFrames(page, 30);
      await polls(page, 2);
      assert.equal(await page.evaluate(() => window.__scene.frames()), before);
      await setHidden(false);
      await frames(page);
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });

  test('a dropped link or list opens the add dialog with its first http(s) line', async () => {
    const { context, page, problems } = await loadPage([download('d16', 16, 'sixteen.bin')]);
    try {
      // Drop events as the web view sends them, with the data a file or a text drop carries.
      const drop = ({ text, file }) =>
        page.evaluate(
          ([t, f]) => {
            const data = new DataTransfer();
            if (t !== null) data.setData('text/plain', t);
            if (f !== null) data.items.add(new File([f], 'list.txt', { type: 'text/plain' }));
            const panel = document.querySelector('[data-testid="chunk-view"]');
            const over = new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: data });
            panel.dispatchEvent(over);
            panel.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));
            return over.defaultPrevented;
          },
          [text ?? null, file ?? null],
        );
      const urlField = page.locator('#dz-add-url');
      const closeDialog = async () => {
        await page.keyboard.press('Escape');
        await urlField.waitFor({ state: 'detached' });
      };

      assert.equal(await drop({ text: '\n# list\n  \nhttps://example.test/one.iso\nhttps://example.test/two.iso' }), true);
      await urlField.waitFor();
      assert.equal(await urlField.inputValue(), 'https://example.test/one.iso');
      await closeDialog();

      await drop({ file: 'mirrors\r\nhttp://example.test/list.zip\r\n', text: 'https://example.test/text-loses' });
      await urlField.waitFor();
      assert.equal(await urlField.inputValue(), 'http://example.test/list.zip');
      await closeDialog();

      await drop({ text: 'no link here' });
      await page.waitForTimeout(300);
      assert.equal(await urlField.count(), 0);
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });

  test('a link dragged within the page drops on the panel and is refused elsewhere', async () => {
    const { context, page, problems } = await loadPage([download('d16', 16, 'sixteen.bin')]);
    try {
      // A draggable link source laid over the page, and a record of the drops that happen.
      await page.evaluate(() => {
        const source = document.createElement('div');
        source.id = 'drag-source';
        source.draggable = true;
        source.textContent = 'link';
        source.style.cssText = 'position:fixed;left:300px;bottom:10px;width:80px;height:30px;z-index:100;background:#fff';
        source.addEventListener('dragstart', (e) => e.dataTransfer.setData('text/plain', 'https://example.test/dragged.bin'));
        document.body.append(source);
        window.__drops = [];
        window.addEventListener('drop', (e) => window.__drops.push(e.target.closest('[data-testid]')?.dataset.testid ?? e.target.tagName), true);
      });
      await page.dragAndDrop('#drag-source', 'header');
      assert.deepEqual(await page.evaluate(() => window.__drops), [], 'the header refuses the drop');

      await page.dragAndDrop('#drag-source', '[data-testid="chunk-view"]', { targetPosition: { x: 200, y: 300 } });
      const urlField = page.locator('#dz-add-url');
      await urlField.waitFor();
      assert.equal(await urlField.inputValue(), 'https://example.test/dragged.bin');
      // Drops happen in order: one the header had taken late would be recorded by now too.
      assert.equal(await page.evaluate(() => window.__drops.length), 1);
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });
});

describe('3D chunk view without WebGL', () => {
  let plain;
  before(async () => {
    plain = await launchBrowser({ webgl: false });
  });
  after(async () => {
    await plain?.close();
  });

  test('shows "3D Acceleration Standby" with its overlays and drop target, and logs the notice', async () => {
    const { context, page, problems } = await openPage(plain);
    page.setDefaultTimeout(120_000);
    await context.addInitScript(standInHost, [download('d16', 16, 'sixteen.bin')]);
    try {
      await page.goto(built.server.url);
      const area = page.getByTestId('scene-area');
      await area.getByText('3D Acceleration Standby').waitFor();
      await page.getByTitle('Zoom In').click();
      assert.equal(await page.getByTestId('view3d-meta').innerText(), '2.50 MB/s • 16 Chunks • Pod 3D');
      await page.getByText('Drag & drop download link or URL list here').waitFor();
      await page.getByTestId('chunk-view').screenshot({ path: screenshotPath('view3d-standby') });
      assert.ok(problems.some((p) => p.startsWith('console warning: WebGL Renderer initialization notice:')), problems.join('\n'));
    } finally {
      await context.close();
    }
  });
});
