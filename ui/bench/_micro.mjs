import { launchBrowser } from '../browser-tests/browser.mjs';
const browser = await launchBrowser();
const page = await browser.newPage();
await page.goto('about:blank');
const r = await page.evaluate(async () => {
  const items = [];
  for (let i = 0; i < 10000; i++) items.push({ id: 'x'.repeat(36) + i, url: `http://127.0.0.1:9/files/file-${i}.bin`, chunks: Array.from({ length: 1 + (i % 16) }, (_, c) => ({ index: c, start_byte: c * 1000000, end_byte: c * 1000000 + 999999, current_byte: 5, speed_bps: 0, status: 'Pending' })) });
  const rest = JSON.stringify(items);
  const out = {};
  const t = (name, f) => { const a = performance.now(); const v = f(); out[name] = (performance.now() - a).toFixed(1); return v; };
  for (let k = 0; k < 3; k++) {
    const cons = `{"ok":true,"value":[${'{"a":1}'},${rest.slice(1)}}`;
    t('parse' + k, () => JSON.parse(cons));
    const cons2 = `{"ok":true,"value":[${'{"a":1}'},${rest.slice(1)}}`;
    const bytes = t('encode' + k, () => new TextEncoder().encode(cons2));
    t('decode' + k, () => new TextDecoder().decode(bytes));
    const cons3 = `{"ok":true,"value":[${'{"a":1}'},${rest.slice(1)}}`;
    const { port1, port2 } = new MessageChannel();
    t('postString' + k, () => port1.postMessage(cons3));
    port1.close(); port2.close();
  }
  out.len = rest.length;
  return out;
});
console.log(r);
await browser.close();
