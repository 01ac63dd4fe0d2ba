// Draws the window's background picture (1024 × 576) and writes it to src/assets. Run by hand
// when the picture changes: node scripts/make-background.mjs. Needs /usr/bin/chromium.
import { writeFileSync } from 'node:fs';
import { chromium } from 'playwright-core';

const OUT = process.argv[2] ?? new URL('../src/assets/bg-aero-waves.png', import.meta.url).pathname;

const W = 1024;
const H = 576;

function squares(seed, xMin, xMax) {
  let s = seed;
  const rand = () => ((s = (s * 16807) % 2147483647) / 2147483647);
  let out = '';
  for (let i = 0; i < 14; i += 1) {
    const size = 6 + rand() * 18;
    const x = xMin + rand() * (xMax - xMin);
    const y = 40 + rand() * (H - 160);
    const o = 0.06 + rand() * 0.16;
    out += `<rect x="${x.toFixed(1)}" y="${y.toFixed(1)}" width="${size.toFixed(1)}" height="${size.toFixed(1)}" rx="2" fill="#38bdf8" fill-opacity="${o.toFixed(2)}" stroke="#0ea5e9" stroke-opacity="${(o + 0.1).toFixed(2)}"/>`;
  }
  return out;
}

function arcs() {
  let out = '';
  for (let i = 0; i < 7; i += 1) {
    out += `<circle cx="-60" cy="300" r="${120 + i * 46}" fill="none" stroke="#7dd3fc" stroke-opacity="${(0.22 - i * 0.025).toFixed(3)}" stroke-width="1.4"/>`;
  }
  return out;
}

const svg = `
<svg xmlns="http://www.w3.org/2000/svg" width="${W}" height="${H}" viewBox="0 0 ${W} ${H}">
  <defs>
    <radialGradient id="field" cx="50%" cy="45%" r="75%">
      <stop offset="0" stop-color="#ffffff"/>
      <stop offset="0.55" stop-color="#f3faff"/>
      <stop offset="1" stop-color="#cfeafd"/>
    </radialGradient>
    <linearGradient id="waveDeep" x1="0" y1="0" x2="1" y2="0">
      <stop offset="0" stop-color="#0284c7" stop-opacity="0.85"/>
      <stop offset="0.5" stop-color="#0ea5e9" stop-opacity="0.75"/>
      <stop offset="1" stop-color="#22d3ee" stop-opacity="0.8"/>
    </linearGradient>
    <linearGradient id="waveLight" x1="0" y1="0" x2="1" y2="0">
      <stop offset="0" stop-color="#67e8f9" stop-opacity="0.55"/>
      <stop offset="1" stop-color="#38bdf8" stop-opacity="0.45"/>
    </linearGradient>
    <linearGradient id="gloss" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#ffffff" stop-opacity="0.75"/>
      <stop offset="1" stop-color="#ffffff" stop-opacity="0"/>
    </linearGradient>
    <linearGradient id="corner" x1="1" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#0284c7" stop-opacity="0.75"/>
      <stop offset="1" stop-color="#22d3ee" stop-opacity="0.25"/>
    </linearGradient>
    <filter id="soft"><feGaussianBlur stdDeviation="2"/></filter>
  </defs>
  <rect width="${W}" height="${H}" fill="url(#field)"/>
  ${arcs()}
  ${squares(7, 12, 190)}
  ${squares(11, 840, 1000)}
  <path d="M0 470 C180 420 330 520 520 480 C710 440 850 380 1024 420 L1024 576 L0 576 Z" fill="url(#waveLight)"/>
  <path d="M0 505 C200 460 360 560 560 520 C760 480 880 440 1024 470 L1024 576 L0 576 Z" fill="url(#waveDeep)"/>
  <path d="M0 505 C200 460 360 560 560 520 C760 480 880 440 1024 470 L1024 486 C880 458 760 498 560 538 C360 578 200 478 0 522 Z" fill="url(#gloss)" filter="url(#soft)"/>
  <path d="M0 540 C240 510 420 580 640 552 C820 530 920 510 1024 520 L1024 576 L0 576 Z" fill="#0369a1" fill-opacity="0.55"/>
  <path d="M640 0 C720 60 840 90 1024 70 L1024 0 Z" fill="url(#corner)"/>
  <path d="M760 0 C820 40 920 58 1024 48 L1024 0 Z" fill="#38bdf8" fill-opacity="0.45"/>
  <path d="M700 0 C770 50 880 78 1024 62 L1024 70 C880 86 760 66 690 0 Z" fill="#ffffff" fill-opacity="0.55" filter="url(#soft)"/>
</svg>`;

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run'],
});
try {
  const page = await browser.newPage({ viewport: { width: W, height: H } });
  await page.setContent('<html><body style="margin:0"></body></html>');
  // Drawn through a canvas, whose encoder writes 8-bit RGBA and no metadata chunks (a screenshot
  // drops the alpha channel of an opaque picture).
  const dataUrl = await page.evaluate(
    async ({ svg, W, H }) => {
      const image = new Image();
      image.src = `data:image/svg+xml,${encodeURIComponent(svg)}`;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = W;
      canvas.height = H;
      canvas.getContext('2d').drawImage(image, 0, 0, W, H);
      return canvas.toDataURL('image/png');
    },
    { svg, W, H },
  );
  writeFileSync(OUT, Buffer.from(dataUrl.slice(dataUrl.indexOf(',') + 1), 'base64'));
} finally {
  await browser.close();
}
