import { useEffect, useState } from 'react';
import { emit, invoke, listen } from '../host/bridge';
import type { Route } from '../routes';

/** Shows which view this page is and proves the bridge carries calls and events. */
export default function Placeholder({ route }: { route: Route }) {
  const [pings, setPings] = useState(0);
  const [lastError, setLastError] = useState('');
  useEffect(() => {
    let stop: (() => void) | undefined;
    void listen('placeholder-ping', () => setPings((n) => n + 1)).then((s) => (stop = s));
    return () => stop?.();
  }, []);
  return (
    <div style={{ padding: 24 }}>
      <h1 data-testid="view-name">{route} view</h1>
      <p data-testid="pings">pings: {pings}</p>
      <p data-testid="last-error">{lastError}</p>
      <button onClick={() => void emit('placeholder-ping', { from: route })}>Ping all windows</button>{' '}
      <button onClick={() => void invoke('show_popup').catch((e) => setLastError(String(e.message ?? e)))}>Popup</button>{' '}
      <button onClick={() => void invoke('show_loading', { x: null, y: null }).catch((e) => setLastError(String(e.message ?? e)))}>Loading</button>
    </div>
  );
}
