// A flow that fails while the settings window is hidden or behind another
// window would only leave a console line nobody sees: a desktop notification
// carries the same message (the host makes a click on it open the window).
import type { Services } from '../host/services';
import type { AppStateStore } from './state';

/** Watches the flows' errors; returns the clean-up. A cancel is not a failure. */
export function notifyFlowFailures(
  state: AppStateStore,
  notification: Services['notification'],
  /** Whether the user can see the page's window in front. */
  inFront: () => boolean,
): () => void {
  return state.subscribe((next, prev) => {
    if (!next.error || next.error === prev.error || next.error === 'Cancelled' || inFront()) return;
    const title = next.isEnhancing ? 'Enhancement failed' : 'Translation failed';
    void notification.notify(title, next.error).catch(() => undefined);
  });
}
