// The third-party notices of the pages, taken from what the build really
// bundles: every module of the output names the npm package it comes from,
// and that package's own license file travels with it. Emitted as
// licenses.json beside the pages; the host's build adds what it compiles in
// (packaging/notices.py) before the pages are embedded.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import type { Plugin } from 'vite';

export interface Notice {
  name: string;
  version: string;
  /** SPDX expression, as the package declares it. */
  license: string;
  /** The copyright lines of the license text (without "Copyright (c)"). */
  copyright: string[];
  homepage: string;
  text: string;
}

const NODE_MODULES = '/node_modules/';

/**
 * The folder of the npm package a module id belongs to, or null for the
 * project's own modules. A bundler's virtual module ("\0vite/preload-helper.js")
 * is code of the package it is named after.
 */
export function packageOf(moduleId: string, nodeModules: string): string | null {
  let id = moduleId.split('?')[0];
  if (id.startsWith('\0')) id = nodeModules + '/' + id.slice(1);
  const at = id.lastIndexOf(NODE_MODULES);
  if (at < 0) return null;
  const parts = id.slice(at + NODE_MODULES.length).split('/');
  const depth = parts[0].startsWith('@') ? 2 : 1;
  if (parts.length <= depth) return null;
  return id.slice(0, at + NODE_MODULES.length) + parts.slice(0, depth).join('/');
}

const LICENSE_FILE = /^(licen[cs]e|copying)([-.](md|txt|mit))?$/i;

/** The package's license text: its own part only, not the notices of what it bundles itself. */
export function licenseText(raw: string): string {
  const own = raw.split(/^#+ Licenses of bundled dependencies/im)[0];
  return own.replace(/\r\n/g, '\n').trim() + '\n';
}

/** "Copyright (c) 2013-present Cole Bemis" → "2013-present Cole Bemis". */
export function copyrightLines(text: string): string[] {
  const lines: string[] = [];
  for (const line of text.split('\n')) {
    // "Copyright (c) …", "Copyright © …" or "Copyright 2019 …"; not a
    // wrapped sentence that starts with "copyright notice".
    const m = /^\s*copyright\s+((?:\(c\)|©)\s*)*(.+)$/i.exec(line);
    if (!m || !(m[1] || /^\d/.test(m[2]))) continue;
    const holder = m[2].trim();
    if (!lines.includes(holder)) lines.push(holder);
  }
  return lines;
}

/** "git+https://host/x.git" → "https://host/x"; npm's shorthand "owner/name" is on GitHub. */
export function repositoryUrl(repository: string): string {
  if (/^[\w.-]+\/[\w.-]+$/.test(repository)) return `https://github.com/${repository}`;
  return repository.replace(/^git\+/, '').replace(/\.git$/, '');
}

interface PackageJson {
  name?: string;
  version?: string;
  license?: string;
  author?: string | { name?: string };
  homepage?: string;
  repository?: string | { url?: string };
}

/** The notice of the package in `dir`; throws when it declares no license or ships no license text. */
export function noticeOf(dir: string): Notice {
  const pkg = JSON.parse(readFileSync(`${dir}/package.json`, 'utf8')) as PackageJson;
  const name = pkg.name ?? dir.slice(dir.lastIndexOf(NODE_MODULES) + NODE_MODULES.length);
  const file = readdirSync(dir).filter((f) => LICENSE_FILE.test(f)).sort()[0];
  if (!pkg.license || !file) {
    throw new Error(`${name}: bundled into the pages, but it has no ${pkg.license ? 'license file' : 'license field'}`);
  }
  const text = licenseText(readFileSync(`${dir}/${file}`, 'utf8'));
  const author = typeof pkg.author === 'string' ? pkg.author : pkg.author?.name;
  const copyright = copyrightLines(text);
  const repository = typeof pkg.repository === 'string' ? pkg.repository : pkg.repository?.url;
  return {
    name,
    version: pkg.version ?? '',
    license: pkg.license,
    copyright: copyright.length ? copyright : [author ?? `The ${name} authors`],
    homepage: pkg.homepage ?? repositoryUrl(repository ?? ''),
    text,
  };
}

/** The notices of the packages the given modules come from, by name. */
export function noticesOf(moduleIds: Iterable<string>, nodeModules: string): Notice[] {
  const dirs = new Set<string>();
  for (const id of moduleIds) {
    const dir = packageOf(id, nodeModules);
    if (dir) dirs.add(dir);
  }
  for (const dir of dirs) if (!existsSync(`${dir}/package.json`)) throw new Error(`no package.json in ${dir}`);
  return [...dirs].map(noticeOf).sort((a, b) => a.name.localeCompare(b.name));
}

/** Vite plugin: licenses.json, the notices of every package that has code in the output. */
export function thirdPartyLicenses(nodeModules: string): Plugin {
  return {
    name: 'quillbox-third-party-licenses',
    apply: 'build',
    generateBundle(_options, bundle) {
      const ids: string[] = [];
      for (const file of Object.values(bundle)) {
        if (file.type !== 'chunk') continue;
        for (const [id, module] of Object.entries(file.modules)) if (module.renderedLength > 0) ids.push(id);
      }
      const notices = noticesOf(ids, nodeModules);
      this.emitFile({ type: 'asset', fileName: 'licenses.json', source: JSON.stringify({ packages: notices }, null, 1) });
    },
  };
}
