import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { installTransport } from './host/bridge';
import { webkitTransport } from './host/transport';
import { routeOf } from './routes';
import './styles.css';

// One chunk per view; only the settings page starts the engine.
const views = {
  settings: () => import('./views/settings/SettingsPage'),
  popup: () => import('./views/popup/PopupView'),
  loading: () => import('./views/loading/LoadingView'),
};

/**
 * Connects the page to the web view's host. Without one, every host call fails.
 * The dev server alone, asked with "?fake", runs the pages on the in-memory host
 * of the tests; production builds drop that branch and the module with it.
 */
async function connect(): Promise<void> {
  const handler = window.webkit?.messageHandlers?.quillbox;
  if (handler) {
    installTransport(webkitTransport(handler));
  } else if (import.meta.env.DEV && new URLSearchParams(window.location.search).has('fake')) {
    const { createFakeHost } = await import('./testing/fakeHost');
    installTransport(createFakeHost().transport);
  } else {
    console.error('No host: this page runs only inside the app');
  }
}

const route = routeOf(window.location.hash);
document.documentElement.dataset.route = route;

// The view's chunk is loaded before the first render rather than through
// lazy + Suspense: React holds back content that replaces a Suspense fallback
// for up to 300 ms, which the window's first paint would wait out.
void Promise.all([views[route](), connect()]).then(([{ default: View }]) => {
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <View />
    </StrictMode>,
  );
});
