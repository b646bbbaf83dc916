import { useStore } from 'zustand';
import { useEngine } from './engineContext';
import './StatusNotice.css';

/** The status bar's standing message (such as a keyring that cannot hold keys); nothing when there is none. */
export function StatusNotice() {
  const message = useStore(useEngine().notices, (s) => s.message);
  if (!message) return null;
  return (
    <span className="status-notice" data-testid="status-notice" title={message}>
      ⚠ {message}
    </span>
  );
}
