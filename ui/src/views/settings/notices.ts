// The open-source licenses of what is built into the app: licenses.json,
// which the build writes beside the pages (ui/licenses.ts for the pages'
// packages, packaging/notices.py for what the host compiles in).

export interface Notice {
  name: string;
  version: string;
  license: string;
  copyright: string[];
  homepage: string;
  text: string;
}

export interface Notices {
  /** The app's own license. */
  app: Notice;
  /** Every third-party package built in, pages and host. */
  packages: Notice[];
}

export async function loadNotices(): Promise<Notices> {
  const response = await fetch(new URL('licenses.json', document.baseURI));
  if (!response.ok) throw new Error(`licenses.json: ${response.status}`);
  return (await response.json()) as Notices;
}

/** The notices a search names: by package, license or copyright holder, ignoring case. */
export function matching(notices: Notice[], query: string): Notice[] {
  const q = query.trim().toLowerCase();
  if (!q) return notices;
  return notices.filter((n) =>
    [n.name, n.license, ...n.copyright].some((field) => field.toLowerCase().includes(q)),
  );
}
