// The page's window as the engine sees it: shown, in front, or going away.
// The engine takes this interface and never touches document or window itself;
// main.tsx passes `browserLifecycle()`, tests a fake (../testing).

export interface PageLifecycle {
  /** Calls `shown` whenever the window is shown or focused; returns the removal. */
  onShown(shown: () => void): () => void;
  /** Calls `gone` when the page goes away (it may not unmount its views first); returns the removal. */
  onGone(gone: () => void): () => void;
  /** Whether the user can see the window in front. */
  inFront(): boolean;
}

/** The lifecycle of the page in this web view. */
export function browserLifecycle(doc: Document = document, win: Window = window): PageLifecycle {
  return {
    onShown(shown) {
      const onEvent = () => {
        if (doc.visibilityState === 'visible') shown();
      };
      doc.addEventListener('visibilitychange', onEvent);
      win.addEventListener('focus', onEvent);
      return () => {
        doc.removeEventListener('visibilitychange', onEvent);
        win.removeEventListener('focus', onEvent);
      };
    },
    onGone(gone) {
      win.addEventListener('pagehide', gone);
      return () => win.removeEventListener('pagehide', gone);
    },
    inFront: () => doc.visibilityState === 'visible' && doc.hasFocus(),
  };
}
