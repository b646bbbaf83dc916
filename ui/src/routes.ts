/** Which view a page shows, from its address fragment. */
export type Route = 'settings' | 'popup' | 'loading';

export function routeOf(hash: string): Route {
  if (hash === '#/popup') return 'popup';
  if (hash === '#/loading') return 'loading';
  return 'settings';
}
