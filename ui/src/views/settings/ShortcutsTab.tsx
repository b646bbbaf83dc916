import { useEffect, useRef, useState } from 'react';
import { Sparkles } from 'lucide-react';
import type { AppState } from '../../engine/state';
import { shortcutGlyphs } from '../shortcutGlyphs';
import { showSuccess } from '../toasts';
import { useAppState, useEngine } from './engineContext';
import { capturedParts } from './recorder';
import { Toggle } from './Toggle';
import './ShortcutsTab.css';

type Target = 'translate' | 'popup' | 'enhance';

const WRITERS: Record<Target, (s: AppState, accelerator: string) => void> = {
  translate: (s, a) => s.setShortcut(a),
  popup: (s, a) => s.setPopupShortcut(a),
  enhance: (s, a) => s.setEnhanceShortcut(a),
};

/**
 * The recorder lives with this tab: leaving the tab, or turning Enhance Mode off
 * while its row records, ends the recording instead of leaving an invisible
 * recorder that swallows every key of the page.
 */
export function ShortcutsTab() {
  const { state } = useEngine();
  const shortcut = useAppState((s) => s.shortcut);
  const popupShortcut = useAppState((s) => s.popupShortcut);
  const enhanceShortcut = useAppState((s) => s.enhanceShortcut);
  const enhanceEnabled = useAppState((s) => s.enhanceEnabled);
  const [target, setTarget] = useState<Target | null>(null);
  const [parts, setParts] = useState<string[]>([]);
  const partsRef = useRef(parts);
  partsRef.current = parts;

  const start = (t: Target) => {
    setTarget(t);
    setParts([]);
  };
  const stop = () => {
    setTarget(null);
    setParts([]);
  };

  useEffect(() => {
    if (!target) return;
    // Capture phase on the window: the recorder sees the keys before any other handler.
    const onDown = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      const next = capturedParts(e);
      partsRef.current = next;
      setParts(next);
    };
    const onUp = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      const captured = partsRef.current;
      if (captured.length < 2) return;
      const accelerator = captured.join('+');
      WRITERS[target](state.getState(), accelerator);
      setTarget(null);
      setParts([]);
      partsRef.current = [];
      showSuccess(`Shortcut set: ${accelerator}`);
    };
    window.addEventListener('keydown', onDown, true);
    window.addEventListener('keyup', onUp, true);
    return () => {
      window.removeEventListener('keydown', onDown, true);
      window.removeEventListener('keyup', onUp, true);
    };
  }, [target, state]);

  useEffect(() => {
    if (!enhanceEnabled && target === 'enhance') stop();
  }, [enhanceEnabled, target]);

  const row = (t: Target, accelerator: string) => (
    <RecorderRow
      target={t}
      accelerator={accelerator}
      recording={target === t}
      parts={parts}
      onRecord={() => start(t)}
      onCancel={stop}
    />
  );

  return (
    <div className="tab-column shortcuts">
      <section className="card shortcut-card" data-testid="card-translate">
        <div className="shortcut-header">
          <span className="shortcut-title translate">Translate &amp; Replace</span>
          <span className="shortcut-hint">Select text → Replace with translation</span>
        </div>
        {row('translate', shortcut)}
      </section>
      <section className="card shortcut-card" data-testid="card-popup">
        <div className="shortcut-header">
          <span className="shortcut-title popup">Translate &amp; Popup</span>
          <span className="shortcut-hint">Select text → Show in popup window</span>
        </div>
        {row('popup', popupShortcut)}
      </section>
      <section className="card shortcut-card" data-testid="card-enhance">
        <div className="shortcut-header">
          <span className="shortcut-title enhance">
            <Sparkles size={14} color="#c084fc" />
            Enhance Mode
          </span>
          <Toggle
            label="Enhance Mode"
            logTag="[Settings] Enhance:"
            checked={enhanceEnabled}
            onToggle={(on) => state.getState().setEnhanceEnabled(on)}
          />
        </div>
        {enhanceEnabled ? (
          row('enhance', enhanceShortcut)
        ) : (
          <div className="shortcut-hint">Enable to improve text clarity &amp; grammar</div>
        )}
      </section>
    </div>
  );
}

interface RowProps {
  target: Target;
  accelerator: string;
  recording: boolean;
  parts: string[];
  onRecord(): void;
  onCancel(): void;
}

function RecorderRow({ target, accelerator, recording, parts, onRecord, onCancel }: RowProps) {
  if (recording) {
    return (
      <div className="recorder-row">
        <div className={`recorder-box recording ${target}`} data-testid={`recording-${target}`}>
          {parts.length ? shortcutGlyphs(parts.join('+')) : 'Press keys...'}
        </div>
        <button type="button" className="recorder-cancel" onClick={onCancel}>
          Cancel
        </button>
      </div>
    );
  }
  return (
    <div className="recorder-row">
      <div className={`recorder-box idle ${target}`} data-testid={`display-${target}`}>
        <span className="recorder-glyphs mono">{shortcutGlyphs(accelerator)}</span>
        <span className="recorder-text">{accelerator}</span>
      </div>
      <button type="button" className={`recorder-record ${target}`} onClick={onRecord}>
        Record
      </button>
    </div>
  );
}
