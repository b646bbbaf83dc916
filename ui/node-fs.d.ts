// The few Node calls the build configuration makes (vite.config.ts and
// licenses.ts), typed here: the pages depend on no Node types otherwise.
declare module 'node:fs' {
  export function readFileSync(path: URL | string, encoding: 'utf8'): string;
  export function readdirSync(path: string): string[];
  export function existsSync(path: string): boolean;
}
