// The page's real lifecycle on the browser's own events: what the engine's
// key reads, shortcut clean-up and failure notifications rely on.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { browserLifecycle } from '../pageLifecycle';

afterEach(() => vi.restoreAllMocks());

const hidden = (yes: boolean) => vi.spyOn(document, 'visibilityState', 'get').mockReturnValue(yes ? 'hidden' : 'visible');

describe('shown', () => {
  it.each([
    { event: 'focus', target: () => window, isHidden: false, calls: 1 },
    { event: 'visibilitychange', target: () => document, isHidden: false, calls: 1 },
    { event: 'visibilitychange', target: () => document, isHidden: true, calls: 0 },
    { event: 'focus', target: () => window, isHidden: true, calls: 0 },
  ])('$event, hidden $isHidden: called $calls times', ({ event, target, isHidden, calls }) => {
    hidden(isHidden);
    const shown = vi.fn();
    const stop = browserLifecycle().onShown(shown);
    target().dispatchEvent(new Event(event));
    expect(shown).toHaveBeenCalledTimes(calls);
    stop();
    target().dispatchEvent(new Event(event));
    expect(shown).toHaveBeenCalledTimes(calls);
  });
});

it('going away is the pagehide event, until removed', () => {
  const gone = vi.fn();
  const stop = browserLifecycle().onGone(gone);
  window.dispatchEvent(new Event('pagehide'));
  expect(gone).toHaveBeenCalledTimes(1);
  stop();
  window.dispatchEvent(new Event('pagehide'));
  expect(gone).toHaveBeenCalledTimes(1);
});

it.each([
  { isHidden: false, focus: true, front: true },
  { isHidden: false, focus: false, front: false },
  { isHidden: true, focus: true, front: false },
])('in front: hidden $isHidden, focus $focus → $front', ({ isHidden, focus, front }) => {
  hidden(isHidden);
  vi.spyOn(document, 'hasFocus').mockReturnValue(focus);
  expect(browserLifecycle().inFront()).toBe(front);
});
