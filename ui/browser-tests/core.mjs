// The real core for browser tests: finds dz-headless under DZ_BUILD_DIR, runs it with --http on
// a free loopback port in a scratch data folder, reads the access token it prints, and gives the
// page a host object that reaches it through the page's own origin (the static server forwards
// POST /invoke/<cmd> with the token, as the desktop program's bridge stands in for the page).
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { DIST_DIR, launchBrowser } from './browser.mjs';
import { serveFile } from './file-server.mjs';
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

export const HEADLESS = findHeadless(process.env.DZ_BUILD_DIR);

/** The `skip` option of a suite that needs the real core: false, or the reason it is skipped. */
export const SKIP_WITHOUT_CORE = HEADLESS
  ? false
  : `no dz-headless binary under DZ_BUILD_DIR (${process.env.DZ_BUILD_DIR ?? 'not set'}); this test needs the real core`;

export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// The access token of each core started here, by port.
const tokens = new Map();

/** The headers that let a request through to the core on `port`. */
export function coreHeaders(port) {
  return { authorization: `Bearer ${tokens.get(port)}`, 'content-type': 'application/json' };
}

export async function invoke(port, cmd, args = {}) {
  const answer = await fetch(`http://127.0.0.1:${port}/invoke/${cmd}`, {
    method: 'POST',
    headers: coreHeaders(port),
    body: JSON.stringify(args),
  });
  return answer.json();
}

// The first line the child writes to standard output: its access token.
function readToken(child) {
  return new Promise((resolve, reject) => {
    let text = '';
    const onData = (chunk) => {
      text += chunk;
      const end = text.indexOf('\n');
      if (end < 0) return;
      child.stdout.off('data', onData);
      resolve(text.slice(0, end).trim());
    };
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', onData);
    child.once('exit', (code) => reject(new Error(`dz-headless exited with ${code} before its token`)));
    // A build from before the token was printed would otherwise hang the suite.
    setTimeout(() => reject(new Error('dz-headless printed no token within 15 s')), 15_000).unref();
  });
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

/** Starts dz-headless in a fresh scratch folder; resolves to { port, token, work, stop }. */
export async function startCore() {
  const work = mkdtempSync(join(tmpdir(), 'dz-ui-core-'));
  const port = await freePort();
  const child = spawn(HEADLESS, ['--http', String(port)], {
    env: { ...process.env, XDG_DATA_HOME: join(work, 'data'), HOME: work },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const stop = () => {
    tokens.delete(port);
    if (child.exitCode === null) {
      child.stdin.end();
      child.kill('SIGTERM');
    }
    rmSync(work, { recursive: true, force: true });
  };
  let token;
  try {
    token = await readToken(child);
    tokens.set(port, token);
    await waitForCore(port, child);
  } catch (error) {
    stop();
    throw error;
  }
  return { port, token, work, stop };
}

// The desktop program's bridge shim, talking HTTP to dz-headless through the page's own origin.
export function httpHostShim() {
  // The list answer comes as bytes, which the page hands to its worker without copying.
  const invokeRaw = (cmd, args) =>
    fetch(`/invoke/${cmd}`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args ?? {}) }).then((response) =>
      response.arrayBuffer(),
    );
  // Answers counted by command, so a test can wait for polls instead of for a time.
  window.__answered = {};
  const counted = (cmd) => (value) => {
    window.__answered[cmd] = (window.__answered[cmd] ?? 0) + 1;
    return value;
  };
  window.__DZ_HOST__ = {
    invoke: (cmd, args) =>
      invokeRaw(cmd, args)
        .then((bytes) => JSON.parse(new TextDecoder().decode(bytes)))
        .then((envelope) => (envelope.ok ? envelope.value : Promise.reject(envelope.error)))
        .then(counted(cmd)),
    invokeRaw: (cmd, args) => invokeRaw(cmd, args).then(counted(cmd)),
  };
}

/**
 * Waits, in a page with httpHostShim, until `n` more polls have been answered (every poll asks for
 * the statistics) and the page has drawn what they brought.
 */
export async function morePolls(page, n) {
  const answered = () => page.evaluate(() => window.__answered.get_global_stats ?? 0);
  const start = await answered();
  // One more than asked: the page applies a poll's answers once all three have arrived.
  await page.waitForFunction((count) => (window.__answered.get_global_stats ?? 0) >= count, start + n + 1, { timeout: 60_000 });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve))));
}

/**
 * Registers the set-up of a suite that runs the page against the real core: a loopback file
 * server for `bytes` under `fileName`, dz-headless, the built page forwarding to it, and the
 * browser. The returned object's fields are filled in before the suite's tests run.
 */
export function useRealCore(fileName, bytes, fileOptions) {
  const env = {};
  before(async () => {
    env.fileServer = await serveFile(fileName, bytes, fileOptions);
    env.core = await startCore();
    env.pageServer = await serveStatic(DIST_DIR, { backendPort: env.core.port, backendToken: env.core.token });
    env.browser = await launchBrowser();
  });
  after(async () => {
    await env.browser?.close();
    await env.pageServer?.close();
    await env.fileServer?.close();
    env.core?.stop();
  });
  return env;
}
