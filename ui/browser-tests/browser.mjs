// Launches Debian's chromium headless and records what a page reports: console errors, policy
// violations, failed requests and any request that leaves the loopback address.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { serveStatic } from './static-server.mjs';

export const RESULTS_DIR = fileURLToPath(new URL('../test-results/', import.meta.url));
export const DIST_DIR = fileURLToPath(new URL('../dist', import.meta.url));

/**
 * `webgl`: true draws WebGL with chromium's software GL (SwiftShader) on its GPU path; false
 * turns WebGL off; left out, chromium's default without a GPU (WebGL in software as well).
 */
export async function launchBrowser({ webgl } = {}) {
  mkdirSync(RESULTS_DIR, { recursive: true });
  const gl = webgl === true ? ['--use-angle=swiftshader', '--enable-unsafe-swiftshader'] : webgl === false ? ['--disable-gpu', '--disable-webgl'] : ['--disable-gpu'];
  // Playwright gives every launch a fresh, temporary profile directory.
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      ...gl,
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
}

/**
 * A new page in a fresh context, with a problem log. `initScript` is one function or a list of
 * them, run in order before any page script. Requests that leave 127.0.0.1 are refused
 * and logged, so a page that needs the network fails its test here.
 */
export async function openPage(browser, { viewport = { width: 1280, height: 800 }, initScript } = {}) {
  const context = await browser.newContext({ viewport });
  // Waits are for events; on a saturated machine the first drawn list alone can take half a
  // minute, so they get room (a page that never gets there still fails).
  context.setDefaultTimeout(120_000);
  const problems = [];
  await context.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      console.error(`CSP violation: ${event.violatedDirective} blocked ${event.blockedURI}`);
    });
  });
  for (const script of [initScript ?? []].flat()) await context.addInitScript(script);
  await context.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (url.protocol === 'data:' || url.protocol === 'blob:' || url.hostname === '127.0.0.1') return route.continue();
    problems.push(`request left the machine: ${url.href}`);
    return route.abort();
  });
  const page = await context.newPage();
  page.on('console', (message) => {
    // Performance notes of chromium's own GL back end (a software WebGL stalls on read-back) are
    // about the browser, not the page.
    if (message.text().includes('GL Driver Message')) return;
    if (message.type() === 'error' || message.type() === 'warning') {
      problems.push(`console ${message.type()}: ${message.text()}`);
    }
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()} ${request.failure()?.errorText ?? ''}`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  page.on('dialog', (dialog) => void dialog.dismiss());
  return { context, page, problems };
}

export function screenshotPath(name) {
  return `${RESULTS_DIR}${name}.png`;
}

/** A screenshot once the fonts are in and the transitions have ended. */
export async function snapshot(page, name) {
  await page.evaluate(() => document.fonts.ready);
  await page.evaluate(() =>
    Promise.all(document.getAnimations().filter((a) => a instanceof CSSTransition).map((a) => a.finished.catch(() => {}))),
  );
  await page.screenshot({ path: screenshotPath(name) });
}

export function assertNoProblems(problems) {
  assert.deepEqual(problems, [], `the page reported problems:\n${problems.join('\n')}`);
}

/**
 * Registers the set-up of a suite that runs the built page on its own: the static server and
 * the browser (`browserOptions` as for launchBrowser). The returned object's `server` and
 * `browser` are filled in before the suite's tests run.
 */
export function useBuiltPage(browserOptions) {
  const env = {};
  before(async () => {
    env.server = await serveStatic(DIST_DIR);
    env.browser = await launchBrowser(browserOptions);
  });
  after(async () => {
    await env.browser?.close();
    await env.server?.close();
  });
  return env;
}

/**
 * A new page (options as for openPage) on the demonstration list, once its rows are shown.
 * `beforeLoad(context)` runs before the page is loaded (e.g. to grant permissions).
 */
export async function openDemo(env, { beforeLoad, ...options } = {}) {
  const session = await openPage(env.browser, options);
  await beforeLoad?.(session.context);
  await session.page.goto(env.server.url);
  await session.page.getByTestId('download-row').first().waitFor();
  return session;
}

/** A local date-time field's text for `ms` (local time, minutes). */
export function localFieldText(ms) {
  const d = new Date(ms);
  const two = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:${two(d.getMinutes())}`;
}

/** An init script that counts completion chimes in `window.__chimes`: each makes one oscillator. */
export function countChimes() {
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
