import { useEffect, useRef, useState } from 'react';
import { emit, listen, service } from '../../host/bridge';
import { events, routes, type DesktopBackends, type LoadingStatus } from '../../host/contract';
import './LoadingView.css';

type Status = LoadingStatus['status'];

function cancel(): void {
  // A failed send leaves the view as it is; the operation simply goes on.
  void emit(events.translationCancel).catch(() => undefined);
}

function usePageVisible(): boolean {
  const [visible, setVisible] = useState(() => document.visibilityState !== 'hidden');
  useEffect(() => {
    const update = () => setVisible(document.visibilityState !== 'hidden');
    document.addEventListener('visibilitychange', update);
    return () => document.removeEventListener('visibilitychange', update);
  }, []);
  return visible;
}

/** The button names only what cancels on this desktop besides itself. */
const CANCEL_LABELS: Record<NonNullable<DesktopBackends['cancel']>, string> = {
  escape: 'Cancel (Esc)',
  tray: 'Cancel (or the tray menu)',
  none: 'Cancel',
};

function useCancelLabel(): string {
  const [cancel, setCancel] = useState<DesktopBackends['cancel']>('escape');
  useEffect(() => {
    let live = true;
    service(routes.app.backends).then(
      (b) => live && b.cancel && setCancel(b.cancel),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  return CANCEL_LABELS[cancel ?? 'escape'];
}

export default function LoadingView() {
  const cancelLabel = useCancelLabel();
  const [status, setStatus] = useState<Status>('loading');
  const [enhancing, setEnhancing] = useState(false);
  const [dots, setDots] = useState('');
  const [seconds, setSeconds] = useState(0);
  const statusRef = useRef(status);
  statusRef.current = status;
  const visible = usePageVisible();

  // The window is hidden between operations and its page lives on: its timers
  // run only while it is shown, so a hidden loading window costs no CPU.
  useEffect(() => {
    if (!visible) return;
    const id = setInterval(() => setDots((d) => (d.length >= 3 ? '' : d + '.')), 250);
    return () => clearInterval(id);
  }, [visible]);

  // The count runs only while loading; a loading event while already loading
  // resets the count but keeps this timer's rhythm.
  const loading = status === 'loading';
  useEffect(() => {
    if (!loading || !visible) return;
    const id = setInterval(() => setSeconds((s) => s + 1), 1000);
    return () => clearInterval(id);
  }, [loading, visible]);

  useEffect(() => {
    let stop: (() => void) | undefined;
    let live = true;
    void listen(events.loadingStatus, ({ payload }) => {
      // Sent by other pages: anything else than the contract's shape reads as "loading".
      const p: Partial<Record<keyof LoadingStatus, unknown>> = payload && typeof payload === 'object' ? payload : {};
      const next: Status = p.status === 'done' ? 'done' : p.status === 'error' ? 'error' : 'loading';
      setStatus(next);
      if (next === 'loading') setSeconds(0);
      if ('isEnhancing' in p && p.isEnhancing !== undefined) setEnhancing(Boolean(p.isEnhancing));
    }).then((s) => (live ? (stop = s) : s()));
    return () => {
      live = false;
      stop?.();
    };
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && statusRef.current === 'loading') cancel();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const label = status === 'done' ? 'Done!' : status === 'error' ? 'Error' : (enhancing ? 'Enhancing' : 'Translating') + dots;

  return (
    <div className="loading-panel" data-testid="loading-panel">
      <div className="loading-column">
        <div className="loading-row">
          {status === 'loading' && <span className="loading-spinner" data-testid="spinner" />}
          {status === 'done' && <span className="loading-done">✓</span>}
          {status === 'error' && <span className="loading-error">✗</span>}
          <span className="loading-label">{label}</span>
          {loading && seconds > 0 && <span className="loading-count">{seconds}s</span>}
        </div>
        {loading && seconds >= 2 && (
          <button type="button" className="loading-cancel" onClick={cancel}>
            {cancelLabel}
          </button>
        )}
      </div>
    </div>
  );
}
