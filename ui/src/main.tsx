import { type ReactElement, StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { emit, installTransport, pageHost } from './host/bridge';
import { events } from './host/contract';
import { webkitTransport } from './host/transport';
import { type Route, routeOf } from './routes';
import './styles.css';

/** A route's view, once its chunk is in and the host connected. */
type Mount = () => ReactElement;

/**
 * The settings page's engine, made and started here, before the first render,
 * on the connected host: it lives as long as the page (it gives its shortcuts
 * back when the page goes away). The console pane captures from the start.
 */
async function settingsView(): Promise<Mount> {
  const [{ default: SettingsPage }, { createEngine }, { attachConsole }, { browserLifecycle }] = await Promise.all([
    import('./views/settings/SettingsPage'),
    import('./engine/engine'),
    import('./views/settings/consoleLog'),
    import('./host/pageLifecycle'),
  ]);
  return () => {
    attachConsole();
    const engine = createEngine(pageHost, browserLifecycle());
    engine.start();
    return <SettingsPage engine={engine} />;
  };
}

/** A view without an engine. */
const plain = (load: () => Promise<{ default: () => ReactElement | null }>) => async (): Promise<Mount> => {
  const { default: View } = await load();
  return () => <View />;
};

// One chunk per view; only the settings page has an engine.
const views: Record<Route, () => Promise<Mount>> = {
  settings: settingsView,
  popup: plain(() => import('./views/popup/PopupView')),
  loading: plain(() => import('./views/loading/LoadingView')),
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
void Promise.all([views[route](), connect()]).then(([mount]) => {
  createRoot(document.getElementById('root')!).render(<StrictMode>{mount()}</StrictMode>);
  if (route === 'settings') afterFirstPaint(() => void emit(events.settingsPainted, {}).catch(() => undefined));
});

/**
 * Runs fn once the first frame is on screen: a task after the next animation
 * frame. A hidden window paints nothing, so there fn runs at once; a frame
 * that never comes is waited for 3 s at most.
 */
function afterFirstPaint(fn: () => void): void {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    fn();
  };
  if (document.visibilityState !== 'visible') return once();
  requestAnimationFrame(() => setTimeout(once, 0));
  setTimeout(once, 3000);
}
