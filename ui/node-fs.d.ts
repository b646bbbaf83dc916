// The one Node call vite.config.ts makes, typed here: the pages depend on no
// Node types otherwise.
declare module 'node:fs' {
  export function readFileSync(path: URL, encoding: 'utf8'): string;
}
