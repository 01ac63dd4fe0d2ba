import { defineConfig } from 'vitest/config';
import type { Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// The packaged font style sheets list a .woff fallback beside every .woff2 file. The embedded
// web view reads woff2, so the fallbacks would only add dead weight to the executable.
function woff2Only(): Plugin {
  return {
    name: 'dz-woff2-only',
    enforce: 'pre',
    transform(code, id) {
      if (!/[\\/]@fontsource[\\/].*\.css$/.test(id)) return null;
      return { code: code.replace(/,\s*url\([^)]*\.woff\)\s*format\(['"]woff['"]\)/g, ''), map: null };
    },
  };
}

export default defineConfig({
  plugins: [woff2Only(), react(), tailwindcss()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // A single chunk keeps the embedded asset set small and predictable.
    chunkSizeWarningLimit: 2048,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    restoreMocks: true,
    // Rendering whole dialogs in jsdom takes seconds on a loaded machine; a slow run is not a
    // failure, a hung one still is.
    testTimeout: 20_000,
  },
});
