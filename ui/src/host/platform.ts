// Which desktop the page runs on, read once from the web view. Key names,
// default accelerators and a few texts follow it. WebKitGTK reports
// navigator.platform "Linux x86_64" and an X11/Linux user agent; a Mac web
// view reports "MacIntel".

export type Platform = 'mac' | 'linux';

interface NavigatorLike {
  platform?: string;
  userAgent?: string;
}

export function detectPlatform(nav: NavigatorLike | undefined): Platform {
  const platform = nav?.platform ?? '';
  const agent = nav?.userAgent ?? '';
  if (/^Mac/i.test(platform) || /Macintosh|Mac OS X/.test(agent)) return 'mac';
  return 'linux';
}

let current: Platform | null = null;

/** The page's platform, detected at the first call. */
export function platform(): Platform {
  if (!current) current = detectPlatform(typeof navigator === 'undefined' ? undefined : navigator);
  return current;
}

/** Tests choose the platform; null returns to detection. */
export function setPlatform(p: Platform | null): void {
  current = p;
}
