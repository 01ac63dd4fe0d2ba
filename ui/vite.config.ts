import { defineConfig } from 'vitest/config';
import type { Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { readFileSync } from 'node:fs';
import ts from 'typescript';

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

// Each translation table ships as the JSON text of its object: a string literal costs the page next
// to nothing to parse at start, where 90 object literals of 153 texts each took longer than the
// rest of the script. The lookup turns a table into a map when its language is first used.
// The sources stay typed TypeScript objects, which tsc checks key for key.
function translationTablesAsJson(): Plugin {
  return {
    name: 'dz-translation-tables-as-json',
    enforce: 'pre',
    transform(code, id) {
      if (!/[\\/]src[\\/]i18n[\\/]tables[\\/][^\\/]+\.ts$/.test(id)) return null;
      const js = ts.transpileModule(code, { compilerOptions: { module: ts.ModuleKind.CommonJS, target: ts.ScriptTarget.ES2022 } });
      const module = { exports: {} as { default?: unknown } };
      new Function('module', 'exports', 'require', js.outputText)(module, module.exports, (name: string) => {
        throw new Error(`${id}: a table imports nothing at run time (${name})`);
      });
      const table = module.exports.default;
      if (typeof table !== 'object' || table === null) throw new Error(`${id}: the default export is not a table`);
      return { code: `export default ${JSON.stringify(JSON.stringify(table))};\n`, map: null };
    },
  };
}

// The product version is written once, in the project's VERSION file, which the native build reads too.
const productVersion = readFileSync(new URL('../VERSION', import.meta.url), 'utf8').trim();

export default defineConfig({
  plugins: [woff2Only(), translationTablesAsJson(), react(), tailwindcss()],
  define: { __APP_VERSION__: JSON.stringify(productVersion) },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // One chunk for the page and one for the 3D view, which loads once the page is up.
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
