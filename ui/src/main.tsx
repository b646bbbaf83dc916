import { StrictMode, Suspense, lazy } from 'react';
import { createRoot } from 'react-dom/client';
import { routeOf } from './routes';
import './styles.css';

// One chunk per view; only the settings page starts the engine.
const views = {
  settings: lazy(() => import('./views/settings/SettingsWindow')),
  popup: lazy(() => import('./views/popup/PopupView')),
  loading: lazy(() => import('./views/loading/LoadingView')),
};

const route = routeOf(window.location.hash);
document.documentElement.dataset.route = route;
const View = views[route];

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Suspense fallback={null}>
      <View />
    </Suspense>
  </StrictMode>,
);
