// Every display language at the smallest and the default window size, in demonstration mode: the
// top bar's controls, the search field at its width, and the title and buttons of every dialog
// show whole and inside the window; the dialogs' footers show their texts whole, nothing of a
// dialog's body runs under its footer, no word is broken inside, and a placeholder too long for
// its field ends in an ellipsis. One page per size; the language is switched through local
// storage and a reload, and each language is measured in one call into the page.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { openPage, screenshotPath, useBuiltPage } from './browser.mjs';

const source = (path) => readFileSync(fileURLToPath(new URL(`../src/i18n/${path}`, import.meta.url)), 'utf8');

const ALL_LANGUAGES = [...source('languages.ts').matchAll(/^\s*(ltr|rtl)\('([^']+)'/gm)].map((m) => ({ code: m[2], dir: m[1] }));
// DZ_LANGUAGES=ta,ja narrows the sweep while working on the layout.
const LANGUAGES = process.env.DZ_LANGUAGES ? ALL_LANGUAGES.filter((l) => process.env.DZ_LANGUAGES.split(',').includes(l.code)) : ALL_LANGUAGES;

/** The texts of one translation table, read from its source file. */
function tableTexts(code) {
  if (code === 'en') return new Function(source('english.ts').replace(/export const ENGLISH\s*=/, 'return').replace(/\}\s*as const[^;]*;\s*$/, '}'))();
  const literal = source(`tables/${code}.ts`)
    .replace(/^import .*$/gm, '')
    .replace(/^export default .*$/gm, '')
    .replace(/const table\s*:\s*TranslationTable\s*=/, 'return');
  return new Function(literal)();
}

/**
 * Runs in the page: opens every dialog in turn and lists what is cut, clipped or outside the
 * window, as texts. `t` is the current language's table.
 */
async function measure({ t }) {
  const problems = [];
  // Layout is read synchronously, so a turn of the event loop (React renders a click's update
  // before it) is all a step waits for; no frame needs to be drawn.
  const turn = () => new Promise((resolve) => setTimeout(resolve, 0));
  const until = async (find, what) => {
    for (let i = 0; i < 1000; i++) {
      const found = find();
      if (found) return found;
      await turn();
    }
    throw new Error(`${what} did not appear`);
  };
  const describeEl = (el) => `${el.tagName.toLowerCase()}${el.dataset.testid ? `[${el.dataset.testid}]` : ''} "${(el.textContent || el.title || '').trim().slice(0, 40)}"`;

  /** The element's box cut down to what its scrolling or clipping ancestors let show. */
  const shownPart = (el) => {
    const r = el.getBoundingClientRect();
    let { left, right, top, bottom } = r;
    for (let p = el.parentElement; p; p = p.parentElement) {
      const style = getComputedStyle(p);
      if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
      const b = p.getBoundingClientRect();
      left = Math.max(left, b.left);
      right = Math.min(right, b.right);
      top = Math.max(top, b.top);
      bottom = Math.min(bottom, b.bottom);
    }
    return { r, left, right, top, bottom };
  };
  /** The whole element inside the window and not clipped by an ancestor. */
  const wholeInWindow = (el, label) => {
    const { r, left, right, top, bottom } = shownPart(el);
    if (r.width === 0 || r.height === 0) return problems.push(`${label}: ${describeEl(el)} is not drawn`);
    if (left > r.left + 0.5 || right < r.right - 0.5 || top > r.top + 0.5 || bottom < r.bottom - 0.5) {
      problems.push(`${label}: ${describeEl(el)} is clipped (${Math.round(right - left)} of ${Math.round(r.width)} px shown)`);
    }
    if (r.left < -0.5 || r.right > innerWidth + 0.5 || r.top < -0.5 || r.bottom > innerHeight + 0.5) {
      problems.push(`${label}: ${describeEl(el)} leaves the window`);
    }
  };
  /** No text inside the element is cut (ellipsis or clamp) or runs out of its box. */
  const textWhole = (root, label) => {
    for (const el of [root, ...root.querySelectorAll('*')]) {
      if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement) continue;
      if (!el.getClientRects().length || ![...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim())) continue;
      if (el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1) {
        problems.push(`${label}: the text ${describeEl(el)} is cut`);
      }
    }
  };

  // Scripts whose lines may break between any two letters (Korean too, though it has blanks); the
  // segmenter tells a label of one word.
  const unspaced = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}\p{Script=Thai}\p{Script=Lao}\p{Script=Khmer}\p{Script=Myanmar}]/u;
  const segmenter = new Intl.Segmenter(document.documentElement.lang, { granularity: 'word' });
  /** The number of lines the text from `start` to `end` of `node` is drawn on. */
  const linesOf = (node, start, end) => {
    const range = document.createRange();
    range.setStart(node, start);
    range.setEnd(node, end);
    const tops = [];
    for (const rect of range.getClientRects()) {
      if (rect.width < 0.5 || rect.height < 0.5) continue;
      if (!tops.some((top) => Math.abs(top - rect.top) < rect.height / 2)) tops.push(rect.top);
    }
    return tops.length;
  };
  /**
   * No word inside the element is broken over two lines. Words are the runs between blanks, and a
   * line may also break after a hyphen or dash that joins two words; in a button label not after
   * one beside a digit ("2:00-ზე" stays whole). In scripts whose lines may break between any two
   * letters, only a button label of one word is checked. Text that is meant to break anywhere
   * (digests) is left out.
   */
  const wordsWhole = (root, label) => {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const el = node.parentElement;
      if (!el || el.closest('input, textarea, select, option') || !el.getClientRects().length) continue;
      const style = getComputedStyle(el);
      if (style.wordBreak === 'break-all' || style.overflowWrap === 'anywhere') continue;
      const button = el.closest('button');
      const oneWordLabel = button && [...segmenter.segment(button.textContent.trim())].filter((w) => w.isWordLike).length === 1;
      for (const match of node.textContent.matchAll(/\S+/g)) {
        // File names and addresses are no words: a long one breaks where it must.
        if (/\w[./_]\w/.test(match[0])) continue;
        if (unspaced.test(match[0]) && !oneWordLabel) continue;
        const joints = button ? /(?<!\d)[-‐–—־](?!\d)/g : /[-‐–—־]/g;
        let from = 0;
        for (const cut of [...[...match[0].matchAll(joints)].map((j) => j.index + 1), match[0].length]) {
          const word = match[0].slice(from, cut);
          if (word && linesOf(node, match.index + from, match.index + cut) > 1) {
            problems.push(`${label}: the word "${word}" in ${describeEl(el)} is broken over two lines`);
          }
          from = cut;
        }
      }
    }
  };
  /** Nothing in the dialog's body shows over or under its footer. */
  const clearOfFooter = (dialog, label) => {
    const footer = dialog.querySelector(':scope > footer');
    if (!footer) return;
    const band = footer.getBoundingClientRect();
    const reported = new Set();
    for (const el of dialog.querySelectorAll('*')) {
      if (footer.contains(el) || el.closest('header') || !el.getClientRects().length) continue;
      if (el.parentElement && reported.has(el.parentElement)) {
        reported.add(el);
        continue;
      }
      const { left, right, top, bottom } = shownPart(el);
      if (right - left < 0.5 || bottom - top < 0.5) continue;
      if (bottom > band.top + 0.5 && top < band.bottom - 0.5) {
        reported.add(el);
        problems.push(`${label}: ${describeEl(el)} runs under the footer`);
      }
    }
  };
  /** A field's placeholder shows whole, or ends in an ellipsis. */
  const placeholdersFit = (root, label) => {
    const context = document.createElement('canvas').getContext('2d');
    for (const field of root.querySelectorAll('input[placeholder], textarea[placeholder]')) {
      if (field.value !== '' || !field.getClientRects().length || field instanceof HTMLTextAreaElement) continue;
      const style = getComputedStyle(field);
      context.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      const room = field.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      if (context.measureText(field.placeholder).width > room + 1 && style.textOverflow !== 'ellipsis') {
        problems.push(`${label}: the placeholder "${field.placeholder.slice(0, 40)}" is clipped without an ellipsis`);
      }
    }
  };

  await document.fonts.ready;

  // The top bar: every control whole, the search field at its width, the texts uncut.
  const bar = document.querySelector('header');
  for (const el of bar.querySelectorAll('button, label, [data-testid="stats-pill"], img')) wholeInWindow(el, 'top bar');
  textWhole(bar, 'top bar');
  placeholdersFit(bar, 'top bar');
  const search = bar.querySelector('[data-testid="search-field"]').getBoundingClientRect().width;
  const wanted = innerWidth >= 1024 ? 224 : innerWidth >= 640 ? 192 : 160;
  if (Math.abs(search - wanted) > 0.5) problems.push(`top bar: the search field is ${search} px, not ${wanted}`);
  if (document.documentElement.scrollWidth > innerWidth) problems.push('the page is wider than the window');

  const click = (el, what) => {
    if (!el) throw new Error(`no ${what}`);
    el.click();
  };
  const dialogs = () => [...document.querySelectorAll('[role="dialog"]')];
  const byText = (selector, text, root = document) => [...root.querySelectorAll(selector)].find((el) => el.textContent.trim() === text);
  const escape = () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
  const gone = () => until(() => dialogs().length === 0, 'the closing');

  /**
   * Title and every button of the open dialog: whole, inside the card and the window; the footer's
   * texts whole, the body clear of the footer, no word broken, the placeholders fitting.
   */
  const checkDialog = async (label) => {
    const dialog = await until(() => dialogs()[0], label);
    await document.fonts.ready;
    const footer = dialog.querySelector(':scope > footer');
    if (footer) textWhole(footer, `${label} footer`);
    clearOfFooter(dialog, label);
    wordsWhole(dialog, label);
    placeholdersFit(dialog, label);
    const title = dialog.querySelector('h2, h3');
    if (title) {
      wholeInWindow(title, label);
      textWhole(title, label);
    }
    for (const button of dialog.querySelectorAll('button')) {
      if (button.closest('[data-testid="settings-content"] [data-code]')) continue; // language cards: their own test
      if (button.getBoundingClientRect().width === 0) continue;
      // A button below the fold of a scrolling body is whole once scrolled to.
      button.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      wholeInWindow(button, label);
      textWhole(button, label);
    }
    return dialog;
  };

  click(bar.querySelector('[title="Add a new file download"]'), 'New Download');
  await checkDialog('add dialog');
  escape();
  await gone();

  click(bar.querySelector('[title^="Import batch list"]'), 'Import List');
  await checkDialog('import dialog');
  // With a list in it, the footer counts the files ready.
  const list = document.getElementById('dz-import-text');
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(list, 'https://example.org/a.iso\nhttps://example.org/b.iso');
  list.dispatchEvent(new Event('input', { bubbles: true }));
  await until(() => /2/.test(document.querySelector('[data-testid="ready-count"]')?.textContent ?? ''), 'the ready count');
  await checkDialog('import dialog with a list');
  escape();
  await gone();

  click(byText('nav button', t.settings), 'settings button');
  const settings = await checkDialog('settings');
  for (const tab of settings.querySelectorAll('button[aria-pressed]')) {
    tab.click();
    await turn();
    await checkDialog(`settings ${tab.querySelector('span span')?.textContent}`);
  }
  escape();
  await gone();

  click([...document.querySelectorAll('nav button')].find((b) => b.textContent.startsWith(t.aboutQivo)), 'about button');
  await checkDialog('about');
  escape();
  await gone();

  click(bar.querySelector(`[title="${CSS.escape(t.cancelAll)}"]`), 'Cancel All');
  const cancelAll = await checkDialog('Cancel All confirmation');
  const buttonRows = new Set(
    [...cancelAll.querySelectorAll('footer button')].map((b) => {
      const r = b.getBoundingClientRect();
      return Math.round(r.top + r.height / 2);
    }),
  );
  if (buttonRows.size > 1) problems.push(`Cancel All confirmation: its buttons wrap onto ${buttonRows.size} rows`);
  click(byText('button', t.nevermind, cancelAll), 'Nevermind');
  await gone();

  click(bar.querySelector(`[title="${CSS.escape(t.clearCompleted)}"]`), 'Clear Completed');
  const clear = await checkDialog('Clear Completed confirmation');
  click(byText('button', t.cancel, clear), 'Cancel');
  await gone();

  // Row dialogs: the paused row's schedule, the completed row's details, the running row's stop.
  click(document.querySelector('[data-id="demo-3"] [title="More Options"]'), 'paused row menu');
  click(await until(() => byText('[role="menuitem"]', t.schedule), 'the schedule entry'), 'Schedule');
  await checkDialog('schedule');
  escape();
  await gone();

  click(document.querySelector('[data-id="demo-2"] [title="More Options"]'), 'completed row menu');
  click(await until(() => [...document.querySelectorAll('[role="menuitem"]')].find((el) => el.textContent.trim() === t.details), 'the details entry'), 'Details');
  await checkDialog('details');
  escape();
  await gone();

  const stop = document.querySelector(`[data-id="demo-1"] [title="${CSS.escape(t.cancel)}"]`);
  if (stop) {
    click(stop, 'stop');
    const confirm = await checkDialog('row confirmation');
    click(byText('button', t.cancel, confirm), 'Cancel');
    await gone();
  }
  return problems;
}

const ENGLISH = tableTexts('en');
// The scene is not measured here, and drawing it in software would slow every step: WebGL is off,
// and the panel's notice that it has none is expected.
const built = useBuiltPage({ webgl: false });
// Loading the next language aborts what the last page still had in flight.
const withoutWebGl = (problems) => problems.filter((p) => !p.includes('WebGL') && !p.includes('net::ERR_ABORTED'));

/** Loads the demonstration page in `code` and returns what does not fit, one text per fault. */
async function sweep(page, code, url) {
  globalThis.__t0 = Date.now();
  await page.evaluate((c) => localStorage.setItem('qivo_language', c), code);
  await page.goto(url);
  await page.getByTestId('download-row').nth(3).waitFor();
  if (process.env.DZ_FIT_TIMING) console.log(code, 'loaded', Date.now() - globalThis.__t0);
  return page.evaluate(measure, { t: { ...ENGLISH, ...tableTexts(code) } });
}

async function sweepAll(size, theme, languages) {
  const { context, page, problems } = await openPage(built.browser, {
    viewport: size,
    initScript: `localStorage.setItem('qivo_theme', ${JSON.stringify(theme)});`,
  });
  const faults = [];
  try {
    await page.goto(built.server.url);
    for (const { code } of languages) {
      const found = await sweep(page, code, built.server.url);
      if (process.env.DZ_FIT_TIMING) console.log(code, 'measured', Date.now() - globalThis.__t0);
      faults.push(...found.map((f) => `${code} ${size.width}x${size.height} ${theme}: ${f}`));
      if (found.length) await page.screenshot({ path: screenshotPath(`fit-${code}-${size.width}-${theme}`) });
    }
  } finally {
    await context.close();
  }
  assert.deepEqual(faults, [], `${faults.length} faults:\n${faults.join('\n')}`);
  assert.deepEqual(withoutWebGl(problems), []);
}

describe('every language fits the window', () => {
  for (const size of [
    { width: 980, height: 650 },
    { width: 1240, height: 820 },
  ]) {
    test(`${size.width}x${size.height}, light, all ${LANGUAGES.length} languages`, () => sweepAll(size, 'light', LANGUAGES));
    test(`${size.width}x${size.height}, dark, the right-to-left languages`, () =>
      sweepAll(
        size,
        'dark',
        LANGUAGES.filter((l) => l.dir === 'rtl'),
      ));
  }
});

describe('the 3D panel in full-window mode', () => {
  const SIZES = [
    { width: 980, height: 650 },
    { width: 1240, height: 820 },
    { width: 1920, height: 1080 },
  ];
  for (const code of ['en', 'he']) {
    test(`fills the area beside the sidebar with every control inside the window (${code})`, async () => {
      const { context, page, problems } = await openPage(built.browser, {
        viewport: SIZES[0],
        initScript: `localStorage.setItem('qivo_language', ${JSON.stringify(code)});`,
      });
      const faults = [];
      try {
        await page.goto(built.server.url);
        await page.getByTestId('download-row').first().waitFor();
        for (const size of SIZES) {
          await page.setViewportSize(size);
          // Narrow, the panel opens over the list from the 3D View button; wide, it stands beside
          // the list and its own button makes it fill the row.
          if (size.width < 1200) await page.getByTestId('view3d-button').click();
          else await page.getByTitle('Fullscreen 3D Visualizer').click();
          await page.getByTitle('Exit Fullscreen').waitFor();
          const found = await page.evaluate(() => {
            const out = [];
            const panel = document.querySelector('[data-testid="view3d-panel"]').getBoundingClientRect();
            const side = document.querySelector('nav').getBoundingClientRect();
            if (document.querySelector('[data-testid="list-panel"]')) out.push('the list is still shown');
            if (panel.left < -0.5 || panel.right > innerWidth + 0.5) out.push(`the panel runs from ${panel.left} to ${panel.right}`);
            const rtl = document.documentElement.dir === 'rtl';
            if (rtl ? panel.right > side.left + 0.5 : panel.left < side.right - 0.5) out.push('the panel lies over the sidebar');
            for (const el of document.querySelectorAll('[data-testid="chunk-view"] button')) {
              const r = el.getBoundingClientRect();
              if (r.left < panel.left - 0.5 || r.right > panel.right + 0.5 || r.right > innerWidth + 0.5 || r.left < -0.5) {
                out.push(`"${el.title}" lies outside the panel or the window`);
              }
            }
            return out;
          });
          faults.push(...found.map((f) => `${size.width}x${size.height}: ${f}`));
          await page.screenshot({ path: screenshotPath(`fit-fullscreen3d-${code}-${size.width}`) });
          await page.getByTitle('Exit Fullscreen').click();
          await page.getByTestId('list-panel').waitFor();
        }
      } finally {
        await context.close();
      }
      assert.deepEqual(faults, []);
      assert.deepEqual(withoutWebGl(problems), []);
    });
  }

  test('opened over the list in a narrow window, it stands beside the list once the window is wide', async () => {
    const { context, page } = await openPage(built.browser, { viewport: { width: 980, height: 650 } });
    try {
      await page.goto(built.server.url);
      await page.getByTestId('download-row').first().waitFor();
      await page.getByTestId('view3d-button').click();
      await page.getByTestId('list-panel').waitFor({ state: 'detached' });
      await page.setViewportSize({ width: 1240, height: 820 });
      await page.getByTestId('list-panel').waitFor();
      await page.getByTitle('Fullscreen 3D Visualizer').waitFor();
    } finally {
      await context.close();
    }
  });

  test('without the panel, a link dropped on the list opens the add dialog', async () => {
    const { context, page } = await openPage(built.browser, { viewport: { width: 980, height: 650 } });
    try {
      await page.goto(built.server.url);
      await page.getByTestId('download-row').first().waitFor();
      assert.equal(await page.getByTestId('view3d-panel').count(), 0);
      const list = page.getByTestId('list-panel');
      const dragged = (type) =>
        list.evaluate((target, kind) => {
          const data = new DataTransfer();
          data.setData('text/plain', '# a list\nhttps://example.org/dropped.iso\n');
          target.dispatchEvent(new DragEvent(kind, { dataTransfer: data, bubbles: true, cancelable: true }));
        }, type);
      await dragged('dragover');
      // The ring fades in (a shadow transition): wait until the list shows the sky ring itself.
      await page.waitForFunction(() =>
        /rgb\(56, 189, 248\)/.test(getComputedStyle(document.querySelector('[data-testid="list-panel"]')).boxShadow),
      );
      await dragged('drop');
      await page.locator('#dz-add-url').waitFor();
      assert.equal(await page.locator('#dz-add-url').inputValue(), 'https://example.org/dropped.iso');
    } finally {
      await context.close();
    }
  });
});
