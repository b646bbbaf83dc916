import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { routeOf } from './routes';
import './styles.css';

// One chunk per view; only the settings page starts the engine.
const views = {
  settings: () => import('./views/settings/SettingsWindow'),
  popup: () => import('./views/popup/PopupView'),
  loading: () => import('./views/loading/LoadingView'),
};

const route = routeOf(window.location.hash);
document.documentElement.dataset.route = route;

// The view's chunk is loaded before the first render rather than through
// lazy + Suspense: React holds back content that replaces a Suspense fallback
// for up to 300 ms, which the window's first paint would wait out.
void views[route]().then(({ default: View }) => {
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <View />
    </StrictMode>,
  );
});
