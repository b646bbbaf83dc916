import { useEffect, useMemo, useRef, useState } from 'react';
import { Sparkles } from 'lucide-react';
import type { ActionId } from '../../engine/accelerators';
import { acceleratorsOf } from '../../engine/actions';
import type { AppState } from '../../engine/state';
import { platform } from '../../host/platform';
import { acceleratorLabel, acceleratorText } from '../shortcutGlyphs';
import { showError, showSuccess } from '../toasts';
import { useAppState, useEngine, useRegistration } from './engineContext';
import { NotActive } from './NotActive';
import { createKeyReader, judge } from './recorder';
import { Toggle } from './Toggle';
import './ShortcutsTab.css';

type Target = ActionId;

const WRITERS: Record<Target, (s: AppState, accelerator: string) => void> = {
  translate: (s, a) => s.setShortcut(a),
  popup: (s, a) => s.setPopupShortcut(a),
  enhance: (s, a) => s.setEnhanceShortcut(a),
  'screen-area': (s, a) => s.setScreenAreaShortcut(a),
};


/**
 * The recorder lives with this tab: leaving the tab, or turning Enhance Mode off
 * while its row records, ends the recording instead of leaving an invisible
 * recorder that swallows every key of the page.
 */
export function ShortcutsTab() {
  const { state, wiring } = useEngine();
  const shortcut = useAppState((s) => s.shortcut);
  const popupShortcut = useAppState((s) => s.popupShortcut);
  const enhanceShortcut = useAppState((s) => s.enhanceShortcut);
  const enhanceEnabled = useAppState((s) => s.enhanceEnabled);
  const screenAreaShortcut = useAppState((s) => s.screenAreaShortcut);
  const [target, setTarget] = useState<Target | null>(null);
  const [parts, setParts] = useState<string[]>([]);
  const [reason, setReason] = useState<string | null>(null);
  const partsRef = useRef(parts);
  partsRef.current = parts;
  const reader = useMemo(() => createKeyReader(platform()), []);

  const start = (t: Target) => {
    setTarget(t);
    setParts([]);
    setReason(null);
    reader.reset();
  };
  const stop = () => {
    setTarget(null);
    setParts([]);
    setReason(null);
  };

  useEffect(() => {
    if (!target) return;
    // Capture phase on the window: the recorder sees the keys before any other handler.
    const onDown = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      const next = reader.down(e);
      partsRef.current = next;
      setParts(next);
    };
    const onUp = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      reader.up(e);
      const { accelerators, names } = acceleratorsOf(state.getState());
      const verdict = judge(partsRef.current, target, accelerators, platform(), names);
      if (!verdict.ok) {
        if (verdict.reason) setReason(verdict.reason);
        return;
      }
      const { accelerator } = verdict;
      WRITERS[target](state.getState(), accelerator);
      setTarget(null);
      setParts([]);
      setReason(null);
      partsRef.current = [];
      // The toast tells what the desktop made of it, once the wiring has tried.
      const text = acceleratorText(accelerator);
      void wiring.settled().then(() => {
        const registration = wiring.status.getState()[target];
        if (registration.accelerator === accelerator && registration.state === 'failed') {
          showError(`Shortcut not set: ${text} is ${registration.reason}`);
        } else {
          showSuccess(`Shortcut set: ${text}`);
        }
      });
    };
    window.addEventListener('keydown', onDown, true);
    window.addEventListener('keyup', onUp, true);
    return () => {
      window.removeEventListener('keydown', onDown, true);
      window.removeEventListener('keyup', onUp, true);
    };
  }, [target, state, wiring, reader]);

  useEffect(() => {
    if (!enhanceEnabled && target === 'enhance') stop();
  }, [enhanceEnabled, target]);

  const row = (t: Target, accelerator: string) => (
    <RecorderRow
      target={t}
      accelerator={accelerator}
      recording={target === t}
      parts={parts}
      reason={target === t ? reason : null}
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
      <section className="card shortcut-card" data-testid="card-screen-area">
        <div className="shortcut-header">
          <span className="shortcut-title screen-area">Translate Screen Area</span>
          <span className="shortcut-hint">Drag over any text on screen → Show in popup window</span>
        </div>
        {row('screen-area', screenAreaShortcut)}
      </section>
    </div>
  );
}

interface RowProps {
  target: Target;
  accelerator: string;
  recording: boolean;
  parts: string[];
  /** Why the last combination pressed was refused. */
  reason: string | null;
  onRecord(): void;
  onCancel(): void;
}

function RecorderRow({ target, accelerator, recording, parts, reason, onRecord, onCancel }: RowProps) {
  const failed = useRegistration(target).state === 'failed';
  if (recording) {
    return (
      <>
        <div className="recorder-row">
          <div className={`recorder-box recording ${target}`} data-testid={`recording-${target}`}>
            {parts.length ? acceleratorLabel(parts.join('+')) : 'Press keys...'}
          </div>
          <button type="button" className="recorder-cancel" onClick={onCancel}>
            Cancel
          </button>
        </div>
        {reason && (
          <div className="recorder-reason" role="alert" data-testid={`reason-${target}`}>
            {reason}
          </div>
        )}
      </>
    );
  }
  return (
    <>
      <div className="recorder-row">
        <div className={`recorder-box idle ${target}`} data-testid={`display-${target}`}>
          <span className={`recorder-glyphs mono${failed ? ' shortcut-failed' : ''}`}>{acceleratorLabel(accelerator)}</span>
          {/* On Linux the label already is the text */}
          {platform() === 'mac' && <span className="recorder-text">{accelerator}</span>}
        </div>
        <button type="button" className={`recorder-record ${target}`} onClick={onRecord}>
          Record
        </button>
      </div>
      <NotActive id={target} hint="Record another shortcut." />
    </>
  );
}
