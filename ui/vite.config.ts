import { readFileSync } from 'node:fs';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { thirdPartyLicenses } from './licenses.ts';

// The product's name and version are written once, in the top CMakeLists.txt
// (project(... VERSION ...) and QUILLBOX_PRODUCT_NAME); the build, the tests
// and the type check all read them from there.
const cmake = readFileSync(new URL('../CMakeLists.txt', import.meta.url), 'utf8');
function cmakeValue(pattern: RegExp, what: string): string {
  const found = pattern.exec(cmake)?.[1];
  if (!found) throw new Error(`CMakeLists.txt names no ${what}`);
  return found;
}
const VERSION = cmakeValue(/^project\(\s*\S+\s+VERSION\s+([0-9][0-9.]*)/m, 'project version');
const PRODUCT_NAME = cmakeValue(/^set\(QUILLBOX_PRODUCT_NAME\s+([^)\s]+)\)/m, 'QUILLBOX_PRODUCT_NAME');

// One script, one stylesheet and one lazily loaded chunk, embedded in the host.
export default defineConfig({
  plugins: [react(), thirdPartyLicenses(new URL('./node_modules', import.meta.url).pathname)],
  define: {
    __QUILLBOX_VERSION__: JSON.stringify(VERSION),
    __QUILLBOX_PRODUCT_NAME__: JSON.stringify(PRODUCT_NAME),
  },
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    // A view's chunk and the chunks it imports are fetched together rather
    // than one after the other (WebKit needs no polyfill).
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index.js',
        chunkFileNames: 'assets/[name].js',
        assetFileNames: 'assets/[name][extname]',
      },
    },
  },
  server: { port: 5173, strictPort: true },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test-setup.ts'],
    // CI shares two cores with the host's build and display tests: the default
    // 5 s per test is too short for a jsdom render on a loaded machine.
    testTimeout: 20_000,
    // Run through the test's module graph, so a test that mocks React away
    // also takes it from the store library (see withoutReact.test.ts).
    server: { deps: { inline: ['zustand'] } },
  },
});
