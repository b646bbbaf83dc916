import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// One script, one stylesheet and one lazily loaded chunk, embedded in the host.
export default defineConfig({
  plugins: [react()],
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
