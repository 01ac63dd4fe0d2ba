// The window's layout from the smallest window to a large one, in both themes and right to left:
// a stub host hands the page one download in every status, with long names, URLs and errors.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { openPage, screenshotPath, useBuiltPage } from './browser.mjs';

const SIZES = [
  { width: 980, height: 650 },
  { width: 1240, height: 820 },
  { width: 1920, height: 1080 },
];

const LOOKS = [
  { name: 'light', storage: { qivo_theme: 'light' } },
  { name: 'dark', storage: { qivo_theme: 'dark' } },
  { name: 'rtl', storage: { qivo_theme: 'light', qivo_language: 'he' } },
];

const OPEN_FAILURE =
  'Failed to open file: No application is registered to open files of type application/x-iso9660-image on this desktop; choose one in the system settings';

// Runs in the page before its scripts: answers the commands the views poll with fixed records.
function stubHost({ storage, openFailure }) {
  for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
  const mb = 1024 * 1024;
  const chunks = (count, total, done, status) =>
    Array.from({ length: count }, (_, index) => {
      const size = Math.floor(total / count);
      const start = index * size;
      return {
        index,
        start_byte: start,
        end_byte: start + size - 1,
        current_byte: index < done ? start + size : start,
        speed_bps: 0,
        status: index < done ? 'Completed' : status,
      };
    });
  const item = (id, status, filename, url, total, downloaded, extra = {}) => ({
    id,
    url,
    filename,
    save_path: `/home/user/Downloads/${filename}`,
    total_bytes: total,
    downloaded_bytes: downloaded,
    speed_bps: status === 'Downloading' ? 12_345_678 : 0,
    eta_seconds: status === 'Downloading' ? 3725 : 0,
    status,
    error_message: null,
    chunks_count: 16,
    supports_ranges: true,
    chunks: chunks(16, total, Math.round((16 * downloaded) / total), status === 'Downloading' ? 'Downloading' : 'Pending'),
    scheduled_at: status === 'Scheduled' ? Date.now() + 3_600_000 : null,
    created_at: 1_700_000_000_000,
    completed_at: status === 'Completed' ? 1_700_000_100_000 : null,
    checksum_sha256: null,
    checksum_md5: null,
    ...extra,
  });
  const long = 'a-very-long-distribution-image-name-that-never-fits-in-one-row-of-the-list-2026.iso';
  const longUrl = `https://downloads.example.org/releases/2026/stable/amd64/images/${long}?token=abcdef0123456789`;
  const downloads = [
    item('s-downloading', 'Downloading', long, longUrl, 4700 * mb, 3300 * mb),
    item('s-queued', 'Queued', 'archive-of-the-week.tar.zst', 'https://example.org/archive-of-the-week.tar.zst', 900 * mb, 0),
    item('s-completed', 'Completed', 'vc_redist.x64.exe', 'https://example.org/vc_redist.x64.exe', 24 * mb, 24 * mb),
    item('s-paused', 'Paused', 'bbb_sunflower_2160p_60fps_normal.mp4', 'https://example.org/bbb_sunflower_2160p_60fps_normal.mp4', 800 * mb, 114 * mb),
    item('s-scheduled', 'Scheduled', '1GB.bin', 'https://example.org/1GB.bin', 1000 * mb, 0),
    item('s-failed', 'Failed', long, longUrl, 4700 * mb, 700 * mb, {
      error_message: 'Connection reset by peer while reading chunk 7 of 16; the server closed the stream',
    }),
  ];
  window.__speed = 0;
  window.__DZ_HOST__ = {
    invoke: async (cmd) => {
      switch (cmd) {
        case 'get_all_downloads':
          return structuredClone(downloads);
        case 'get_global_stats':
          return {
            total_speed_bps: window.__speed,
            active_downloads_count: 1,
            queued_downloads_count: 2,
            completed_downloads_count: 1,
            total_downloaded_bytes: 3_543_348_019,
          };
        case 'get_default_save_dir':
          return '/home/user/Downloads';
        case 'open_download_file':
          throw openFailure;
        default:
          return null;
      }
    },
  };
}

const built = useBuiltPage();

async function loadPage(size, look) {
  return openPage(built.browser, {
    viewport: size,
    initScript: { content: `(${stubHost})(${JSON.stringify({ storage: look.storage, openFailure: OPEN_FAILURE })});` },
  });
}

/** Boxes of the parts of every row that must stand apart, by row id. */
function rowBoxes(page) {
  return page.getByTestId('download-row').evaluateAll((rows) =>
    rows.map((row) => {
      const box = (element) => {
        const r = element.getBoundingClientRect();
        return { x: r.left, y: r.top, w: r.width, h: r.height };
      };
      const parts = [
        ['name', row.querySelector('[data-testid="row-name"]')],
        ['status', row.querySelector('[data-testid="status-badge"]')],
        ['chunks', row.querySelector('[data-testid="chunk-badge"]')],
        ['url', row.querySelector('[data-testid="row-url"]')],
        ...[...row.querySelectorAll('button')].map((button) => [`button ${button.title}`, button]),
      ];
      return {
        id: row.dataset.id,
        kind: row.dataset.id === 's-failed' ? 'with error' : 'plain',
        row: box(row),
        parts: parts.map(([name, element]) => ({ name, ...box(element) })),
      };
    }),
  );
}

function overlap(a, b) {
  const tolerance = 0.5;
  return a.x + a.w - tolerance > b.x && b.x + b.w - tolerance > a.x && a.y + a.h - tolerance > b.y && b.y + b.h - tolerance > a.y;
}

function assertRowsReadable(rows, label) {
  assert.equal(rows.length, 6, `${label}: one row per status`);
  for (const { id, row, parts } of rows) {
    const name = parts.find((p) => p.name === 'name');
    assert.ok(name.w >= 60, `${label}: row ${id} shows only ${name.w} px of its name`);
    for (const part of parts) {
      assert.ok(part.w > 0 && part.h > 0, `${label}: row ${id}: ${part.name} is not drawn`);
      assert.ok(
        part.x >= row.x - 0.5 && part.x + part.w <= row.x + row.w + 0.5,
        `${label}: row ${id}: ${part.name} sticks out of its row`,
      );
    }
    for (let i = 0; i < parts.length; i++) {
      for (let j = i + 1; j < parts.length; j++) {
        assert.ok(!overlap(parts[i], parts[j]), `${label}: row ${id}: ${parts[i].name} overlaps ${parts[j].name}`);
      }
    }
  }
  for (const kind of ['plain', 'with error']) {
    const heights = new Set(rows.filter((r) => r.kind === kind).map((r) => Math.round(r.row.h)));
    assert.equal(heights.size, 1, `${label}: ${kind} rows differ in height: ${[...heights].join(', ')}`);
  }
}

/** Whether the element is drawn and not clipped by the bar or a group that hides overflow. */
function fullyShown(page, testId) {
  return page.getByTestId(testId).evaluate((element) => {
    const r = element.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) return false;
    for (let parent = element.parentElement; parent; parent = parent.parentElement) {
      if (getComputedStyle(parent).overflowX === 'visible') continue;
      const p = parent.getBoundingClientRect();
      if (r.left < p.left - 0.5 || r.right > p.right + 0.5) return false;
    }
    return r.left >= 0 && r.right <= window.innerWidth;
  });
}

describe('window layout', () => {
  for (const look of LOOKS) {
    for (const size of SIZES) {
      const label = `${look.name} ${size.width}x${size.height}`;
      test(`${label}: every row shows its name, status and buttons apart`, async () => {
        const { context, page, problems } = await loadPage(size, look);
        try {
          await page.goto(built.server.url);
          await page.getByTestId('download-row').nth(5).waitFor();
          await page.evaluate(() => document.fonts.ready);
          assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), look.name === 'dark');
          assertRowsReadable(await rowBoxes(page), label);
          // Latin names in a right-to-left page still read (and are cut) from their own start.
          const directions = await page.getByTestId('row-name').evaluateAll((names) => names.map((n) => getComputedStyle(n).direction));
          assert.deepEqual(new Set(directions), new Set(['ltr']), `${label}: a file name runs right to left`);
          await page.screenshot({ path: screenshotPath(`layout-${look.name}-${size.width}x${size.height}`) });
          assert.deepEqual(problems, []);
        } finally {
          await context.close();
        }
      });
    }
  }

  test('the top bar keeps search width, import text, total and 3D text at the default window size', async () => {
    for (const look of LOOKS.slice(0, 2)) {
      const { context, page } = await loadPage({ width: 1240, height: 820 }, look);
      try {
        await page.goto(built.server.url);
        await page.getByTestId('download-row').first().waitFor();
        await page.evaluate(() => document.fonts.ready);
        for (const id of ['search-field', 'import-label', 'stat-speed', 'stat-active', 'stat-total', 'view3d-label']) {
          assert.ok(await fullyShown(page, id), `${look.name}: ${id} is hidden or cut at 1240 px`);
        }
        assert.equal((await page.getByTestId('search-field').boundingBox()).width, 224);
        // The brand gives way first, and comes back with its tagline in a wide window.
        assert.equal(await page.getByTestId('brand').count(), 0);
        await page.setViewportSize({ width: 1920, height: 1080 });
        await page.getByTestId('tagline').waitFor();
        assert.ok(await fullyShown(page, 'brand'));
        await page.setViewportSize({ width: 1240, height: 820 });
        await page.getByTestId('brand').waitFor({ state: 'detached' });
        // Only the Engine label gives way below 1280 px.
        assert.equal(await page.getByText('Engine:').isVisible(), false);
        await page.setViewportSize({ width: 1280, height: 820 });
        assert.equal(await page.getByText('Engine:').isVisible(), true);
      } finally {
        await context.close();
      }
    }
  });

  test('the New Download button stays put as the total speed changes', async () => {
    const { context, page } = await loadPage({ width: 1240, height: 820 }, LOOKS[0]);
    try {
      await page.goto(built.server.url);
      const speed = page.getByTestId('total-speed');
      await speed.waitFor();
      const button = page.getByTitle('Add a new file download');
      const places = [];
      for (const [bps, text] of [
        [0, '0.0 KB/s'],
        [12_345_678, '12.35 MB/s'],
        [999_999, '1000.0 KB/s'],
      ]) {
        await page.evaluate((value) => (window.__speed = value), bps);
        await page.waitForFunction((expected) => document.querySelector('[data-testid="total-speed"]')?.textContent === expected, text);
        places.push((await button.boundingBox()).x);
      }
      assert.equal(new Set(places).size, 1, `the button moved: ${places.join(', ')}`);
    } finally {
      await context.close();
    }
  });

  test('a failure notice wraps its reason over more than one line', async () => {
    for (const look of LOOKS.slice(0, 2)) {
      const { context, page } = await loadPage({ width: 980, height: 650 }, look);
      try {
        await page.goto(built.server.url);
        await page.locator('[data-id="s-completed"]').getByTitle('Open File').click();
        const text = page.getByTestId('notice-text');
        await text.waitFor();
        const shape = await text.evaluate((element) => ({
          height: element.clientHeight,
          line: parseFloat(getComputedStyle(element).lineHeight),
          right: element.getBoundingClientRect().right,
        }));
        assert.equal(await text.textContent(), OPEN_FAILURE);
        assert.ok(shape.height >= 2 * shape.line, `${look.name}: the notice shows ${shape.height / shape.line} lines`);
        // An error may take up to eight lines: what happened, and the reason or the file's place.
        assert.ok(shape.height <= 8 * shape.line + 0.5, `${look.name}: the notice grew past eight lines (${shape.height / shape.line})`);
        assert.ok(shape.right <= 980, `${look.name}: the notice leaves the window`);
        await page.screenshot({ path: screenshotPath(`layout-notice-${look.name}`) });
      } finally {
        await context.close();
      }
    }
  });
});
