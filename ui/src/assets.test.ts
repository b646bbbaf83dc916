// @vitest-environment node
// The shipped bundle holds the product only: a production build contains none
// of the in-memory test host, whose answers would otherwise stand in for a
// missing host without a word.
import { beforeAll, expect, it } from 'vitest';
import { build } from 'vite';

declare const process: { env: Record<string, string | undefined> };

const root = decodeURIComponent(new URL('..', import.meta.url).pathname);
/** Built file name → its text. */
const built: Record<string, string> = {};
const filesWith = (text: string) => Object.keys(built).filter((f) => built[f].includes(text));

beforeAll(async () => {
  // The test runner sets NODE_ENV to "test", which would make this a development build.
  const nodeEnv = process.env.NODE_ENV;
  process.env.NODE_ENV = 'production';
  try {
    const result = await build({
      root,
      configFile: `${root}vite.config.ts`,
      mode: 'production',
      logLevel: 'error',
      build: { write: false },
    });
    for (const { output } of [result].flat() as { output: ({ fileName: string; code?: string; source?: string | Uint8Array })[] }[]) {
      for (const file of output) {
        const text = file.code ?? file.source ?? '';
        built[file.fileName] = typeof text === 'string' ? text : new TextDecoder().decode(text);
      }
    }
  } finally {
    process.env.NODE_ENV = nodeEnv;
  }
}, 180_000);

it('the build holds the product: the contract names and the web view transport', () => {
  expect(Object.keys(built)).toContain('assets/index.js');
  for (const text of ['get_target_app', 'clipboard.read_text', 'translation-result', '__quillbox', 'No connection to the host']) {
    expect(filesWith(text), text).not.toEqual([]);
  }
});

it.each([
  'Unknown service:',
  'Refusing to open',
  'http://127.0.0.1:9/',
  'fakeHost',
])('the build does not contain the test host (%s)', (text) => {
  expect(filesWith(text)).toEqual([]);
});

it('licenses.json names every package with code in the build, with its license, and no build-only one', async () => {
  const { readFileSync } = await import('node:fs');
  const pkg = JSON.parse(readFileSync(`${root}package.json`, 'utf8')) as {
    dependencies: Record<string, string>;
    devDependencies: Record<string, string>;
  };
  const notices = (JSON.parse(built['licenses.json']) as { packages: { name: string; license: string; text: string }[] }).packages;
  const names = notices.map((n) => n.name);
  // The runtime dependencies and what they pull in (react-dom's scheduler, react-hot-toast's goober).
  for (const name of [...Object.keys(pkg.dependencies), 'scheduler', 'goober']) expect(names).toContain(name);
  // The test tools never reach the bundle; the bundler only through its small runtime helpers.
  for (const name of Object.keys(pkg.devDependencies)) if (name !== 'vite') expect(names).not.toContain(name);
  for (const n of notices) expect(n.text.length, n.name).toBeGreaterThan(100);
});
