// Display languages in the built page, in demonstration mode: switching through the settings
// dialog, right-to-left pages, the English-only texts, and the script fonts that ship in the build.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { assertNoProblems, openDemo, screenshotPath, useBuiltPage } from './browser.mjs';

/** The texts of one translation table, read from its source file. */
function tableTexts(code) {
  const source = readFileSync(fileURLToPath(new URL(`../src/i18n/tables/${code}.ts`, import.meta.url)), 'utf8');
  const literal = source
    .replace(/^import .*$/gm, '')
    .replace(/^export default .*$/gm, '')
    .replace(/const table\s*:\s*TranslationTable\s*=/, 'return');
  return new Function(literal)();
}

function storeLanguage(code) {
  return `localStorage.setItem('qivo_language', ${JSON.stringify(code)});`;
}

/** Families and ranges of the bundled script faces that the page has loaded. */
function loadedScriptFaces(page) {
  return page.evaluate(async () => {
    await document.fonts.ready;
    return [...document.fonts]
      .filter((f) => f.family.replaceAll('"', '').startsWith('DZ ') && f.status === 'loaded')
      .map((f) => `${f.family.replaceAll('"', '')} ${f.weight} ${f.unicodeRange.split(',')[0]}`);
  });
}

describe('display languages in demonstration mode', () => {
  const built = useBuiltPage();
  const loadDemo = (code) => openDemo(built, code ? { initScript: storeLanguage(code) } : {});

  test('switches to German through the settings dialog at once, and the English-only texts stay', async () => {
    const de = tableTexts('de');
    const { context, page, problems } = await loadDemo();
    try {
      await page.evaluate(() => {
        window.__loadedOnce = true;
      });
      await page.getByRole('button', { name: 'Queue & Engine Settings' }).click();
      const dialog = page.getByRole('dialog', { name: 'Preferences & Settings' });
      await dialog.getByRole('button', { name: /^Language & i18n/ }).click();
      await dialog.locator('[data-code="de"]').click();
      assert.equal(await dialog.getByTestId('pending-language').innerText(), '→ Deutsch (Save to apply)');
      await dialog.getByRole('button', { name: 'Save Preferences' }).click();
      await page.getByRole('dialog', { name: de.settingsTitle }).waitFor({ state: 'detached' });

      assert.equal(await page.evaluate(() => window.__loadedOnce), true, 'the page was not reloaded');
      assert.deepEqual(await page.evaluate(() => [document.documentElement.lang, document.documentElement.dir]), ['de', 'ltr']);
      assert.equal(await page.evaluate(() => localStorage.getItem('qivo_language')), 'de');
      await page.getByRole('button', { name: de.settings }).waitFor();
      await page.getByText(de.allDownloads, { exact: true }).waitFor();
      assert.equal(await page.getByText('All Downloads', { exact: true }).count(), 0);

      // English-only texts: the Paused badge, the row menu's removal entries, and "Save to apply".
      const paused = page.locator('[data-id="demo-3"] [data-testid="status-badge"]');
      assert.equal(await paused.textContent(), 'Paused');
      await page.locator('[data-id="demo-2"]').getByRole('button', { name: 'More Options' }).click();
      await page.getByRole('menuitem', { name: 'Remove from List' }).waitFor();
      await page.getByRole('menuitem', { name: 'Delete File from Disk' }).waitFor();
      await page.keyboard.press('Escape');

      await page.getByRole('button', { name: de.settings }).click();
      const german = page.getByRole('dialog', { name: de.settingsTitle });
      await german.getByRole('button', { name: new RegExp(`^${de.tabLanguage}`) }).click();
      await german.locator('[data-code="fr"]').click();
      assert.equal(await german.getByTestId('pending-language').innerText(), '→ Français (Save to apply)');
      await page.screenshot({ path: screenshotPath('language-german-settings') });
      await german.getByRole('button', { name: de.cancel, exact: true }).click();
      assert.equal(await page.evaluate(() => document.documentElement.lang), 'de', 'Cancel kept German');
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });

  test('Arabic turns the page right to left while monospace runs read left to right', async () => {
    const ar = tableTexts('ar');
    const { context, page, problems } = await loadDemo('ar');
    try {
      await page.getByText(ar.allDownloads, { exact: true }).waitFor();
      // The 3D panel's meta line is the page's monospace run in running text; it comes with the
      // lazily loaded 3D chunk, which may arrive after the list.
      await page.getByTestId('view3d-meta').waitFor();
      assert.deepEqual(await page.evaluate(() => [document.documentElement.lang, document.documentElement.dir]), ['ar', 'rtl']);
      const heading = await page.getByText(ar.queueNav, { exact: true }).evaluate((el) => {
        const style = getComputedStyle(el);
        return { textAlign: style.textAlign, direction: style.direction };
      });
      // Every monospace run reads left to right; one in running text becomes an inline block (a
      // flex or grid item stays a block, as such items always are).
      const runs = await page.evaluate(() =>
        [...document.querySelectorAll('.font-mono')].map((el) => ({
          direction: getComputedStyle(el).direction,
          display: getComputedStyle(el).display,
          inFlow: !/flex|grid/.test(getComputedStyle(el.parentElement).display),
        })),
      );
      assert.ok(runs.length > 5 && runs.every((r) => r.direction === 'ltr'), JSON.stringify(runs));
      const inText = runs.filter((r) => r.inFlow && r.display !== 'flex' && r.display !== 'grid');
      assert.ok(inText.length > 0 && inText.every((r) => r.display === 'inline-block'), JSON.stringify(inText));
      // The sizes inside the monospace stats line read left to right.
      const sizes = await page.locator('[data-id="demo-2"] span', { hasText: /MB \/ / }).last().evaluate((el) => {
        const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
        const texts = [];
        for (let node = walker.nextNode(); node; node = walker.nextNode()) if (node.length > 0) texts.push(node);
        const left = (node, offset) => {
          const range = document.createRange();
          range.setStart(node, offset);
          range.setEnd(node, offset + 1);
          return range.getBoundingClientRect().left;
        };
        const last = texts.at(-1);
        return { text: el.textContent, direction: getComputedStyle(el).direction, firstBeforeLast: left(texts[0], 0) < left(last, last.length - 1) };
      });
      assert.equal(sizes.direction, 'ltr');
      assert.ok(sizes.firstBeforeLast, `"${sizes.text}" reads left to right`);
      assert.deepEqual(heading, { textAlign: 'right', direction: 'rtl' });
      await page.screenshot({ path: screenshotPath('language-arabic') });
      assertNoProblems(problems);
    } finally {
      await context.close();
    }
  });

  test('English loads no script font; Hindi and Japanese load only their own, from the build', async () => {
    let session = await loadDemo();
    try {
      assert.deepEqual(await loadedScriptFaces(session.page), []);
    } finally {
      await session.context.close();
    }

    session = await loadDemo('hi');
    try {
      const faces = await loadedScriptFaces(session.page);
      assert.ok(faces.some((f) => f.startsWith('DZ Scripts') && f.includes('U+900')), `Devanagari loaded: ${faces}`);
      assert.ok(!faces.some((f) => f.startsWith('DZ Han')), `no Han face for Hindi: ${faces}`);
      assertNoProblems(session.problems);
    } finally {
      await session.context.close();
    }

    session = await loadDemo('ja');
    try {
      const faces = await loadedScriptFaces(session.page);
      assert.ok(faces.some((f) => f.startsWith('DZ Han JP')), `the Japanese face loaded: ${faces}`);
      assert.ok(!faces.some((f) => f.startsWith('DZ Han SC') || f.startsWith('DZ Han TC')), `no Chinese face for Japanese: ${faces}`);
      await session.page.screenshot({ path: screenshotPath('language-japanese') });
      assertNoProblems(session.problems);
    } finally {
      await session.context.close();
    }
  });
});
