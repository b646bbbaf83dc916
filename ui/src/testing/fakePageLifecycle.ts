// A page lifecycle the test drives: the window shown, brought to front or
// sent behind, the page going away.
import type { PageLifecycle } from '../host/pageLifecycle';

export interface FakePageLifecycle extends PageLifecycle {
  /** Whether the window is in front; behind unless a test says otherwise, as under jsdom. */
  front: boolean;
  /** The window is shown or focused. */
  show(): void;
  /** The page goes away. */
  goAway(): void;
}

export function createFakePageLifecycle(): FakePageLifecycle {
  const shown = new Set<() => void>();
  const gone = new Set<() => void>();
  const page: FakePageLifecycle = {
    front: false,
    onShown(f) {
      shown.add(f);
      return () => shown.delete(f);
    },
    onGone(f) {
      gone.add(f);
      return () => gone.delete(f);
    },
    inFront: () => page.front,
    show: () => [...shown].forEach((f) => f()),
    goAway: () => [...gone].forEach((f) => f()),
  };
  return page;
}
