import { StrictMode, Suspense, lazy } from 'react';
import { createRoot } from 'react-dom/client';
import { routeOf } from './routes';
import './styles.css';

// Placeholder views; the real views live in ./views.
const Placeholder = lazy(() => import('./views/Placeholder'));

const route = routeOf(window.location.hash);
document.documentElement.dataset.route = route;

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Suspense fallback={null}>
      <Placeholder route={route} />
    </Suspense>
  </StrictMode>,
);
