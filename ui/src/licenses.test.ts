// @vitest-environment node
// The pages' build's notices (../licenses.ts), on this checkout's own node_modules.
import { describe, expect, it } from 'vitest';
import { copyrightLines, licenseText, noticesOf, packageOf, repositoryUrl } from '../licenses.ts';

const NM = new URL('../node_modules', import.meta.url).pathname;

describe('the pages\' third-party notices', () => {
  it.each([
    ['/p/node_modules/react-dom/cjs/react-dom-client.production.js', '/p/node_modules/react-dom'],
    ['/p/node_modules/@scope/pkg/dist/index.mjs?commonjs-proxy', '/p/node_modules/@scope/pkg'],
    ['/p/node_modules/a/node_modules/b/index.js', '/p/node_modules/a/node_modules/b'],
    ['\0vite/preload-helper.js', `${NM}/vite`],
    ['/p/ui/src/main.tsx', null],
    ['/p/node_modules/.vite/deps', '/p/node_modules/.vite'],
  ])('the module %j is code of the package %j', (id, dir) => {
    expect(packageOf(id, NM)).toBe(dir);
  });

  it('takes the copyright lines of a license text, not its sentences', () => {
    const text = 'ISC License\n\nCopyright (c) 2026 Lucide\nCopyright © 2013-present Cole Bemis\n' +
      'Copyright 2019 Someone\nprovided that the above\ncopyright notice and this permission notice appear\n' +
      'Copyright (c) 2026 Lucide\n';
    expect(copyrightLines(text)).toEqual(['2026 Lucide', '2013-present Cole Bemis', '2019 Someone']);
  });

  it('keeps a package\'s own license, not the notices of what it bundles itself', () => {
    expect(licenseText('# Core license\r\nMIT\r\n\r\n# Licenses of bundled dependencies\nBSD…\n')).toBe('# Core license\nMIT\n');
    expect(repositoryUrl('timolins/react-hot-toast')).toBe('https://github.com/timolins/react-hot-toast');
    expect(repositoryUrl('git+https://github.com/pmndrs/zustand.git')).toBe('https://github.com/pmndrs/zustand');
  });

  it('names each bundled package once, with its license text, and nothing else', () => {
    const notices = noticesOf(
      [`${NM}/react-dom/client.js`, `${NM}/react-dom/cjs/react-dom.production.js`, `${NM}/scheduler/index.js`,
        '\0vite/preload-helper.js', '/p/ui/src/main.tsx'],
      NM,
    );
    expect(notices.map((n) => [n.name, n.license])).toEqual([['react-dom', 'MIT'], ['scheduler', 'MIT'], ['vite', 'MIT']]);
    for (const n of notices) {
      expect(n.version).toMatch(/^\d+\.\d+/);
      expect(n.text).toMatch(/Permission is hereby granted/);
      expect(n.copyright.length).toBeGreaterThan(0);
    }
    expect(notices[2].text).not.toMatch(/bundled dependencies/i);
  });

  it('refuses a package that is not there', () => {
    expect(() => noticesOf([`${NM}/no-such-package/index.js`], NM)).toThrow(/no package.json/);
  });
});
