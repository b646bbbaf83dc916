import { useEffect, useRef, useState } from 'react';
import { Copy } from 'lucide-react';
import type { Services } from '../../host/services';
import type { AppStateStore, TranslationStatus } from '../../engine/state';
import { showSuccess } from '../toasts';
import { useEngine } from './engineContext';
import { lineColour, useConsoleLines } from './consoleLog';
import './ConsolePane.css';

/** Writes the lines to the clipboard and confirms at once; the outcome is not awaited. */
export function copyLines(clipboard: Services['clipboard'], toastText: string): void {
  const text = useConsoleLines.getState().lines.join('\n');
  void clipboard.writeText(text).catch(() => undefined);
  showSuccess(toastText);
}

/** How long new lines wait to be drawn together. */
export const CONSOLE_BATCH_MS = 100;
/** The longest a running flow step keeps new lines from being drawn. */
export const CONSOLE_FLOW_HOLD_MS = 2000;

// While a flow copies, translates or pastes, every drawing of this window runs
// in the page that drives the flow and holds up its next step; the lines wait
// for the step to end (a slow request still shows them after a while).
const FLOW_STEPS: ReadonlySet<TranslationStatus> = new Set(['copying', 'translating', 'pasting']);
const flowStepRunning = (state: AppStateStore) => FLOW_STEPS.has(state.getState().translationStatus);

/**
 * The console lines as drawn: a flow logs a dozen lines within milliseconds,
 * and drawing each one repaints the whole window, so lines that arrive close
 * together are drawn once, and not while a flow step runs. Clearing shows at once.
 */
function useDrawnLines(state: AppStateStore): string[] {
  const [lines, setLines] = useState(() => useConsoleLines.getState().lines);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    let heldSince: number | undefined;
    const draw = () => {
      clearTimeout(timer);
      timer = undefined;
      heldSince = undefined;
      setLines(useConsoleLines.getState().lines);
    };
    const due = () => {
      timer = undefined;
      if (flowStepRunning(state)) {
        heldSince ??= Date.now();
        const left = CONSOLE_FLOW_HOLD_MS - (Date.now() - heldSince);
        if (left > 0) {
          timer = setTimeout(due, left);
          return;
        }
      }
      draw();
    };
    const stopLines = useConsoleLines.subscribe((state) => {
      if (state.lines.length === 0) draw();
      else if (timer === undefined) timer = setTimeout(due, CONSOLE_BATCH_MS);
    });
    const stopStatus = state.subscribe((s) => {
      if (heldSince !== undefined && !FLOW_STEPS.has(s.translationStatus)) draw();
    });
    setLines(useConsoleLines.getState().lines);
    return () => {
      stopLines();
      stopStatus();
      clearTimeout(timer);
    };
  }, [state]);
  return lines;
}

export function ConsolePane() {
  const { state, services } = useEngine();
  const lines = useDrawnLines(state);
  const clear = useConsoleLines((s) => s.clear);
  const body = useRef<HTMLDivElement>(null);

  // Keep the newest line in view, even when the user has scrolled up.
  useEffect(() => {
    const el = body.current;
    el?.scrollTo?.({ top: el.scrollHeight, behavior: 'smooth' });
  }, [lines]);

  return (
    <section className="console" aria-label="Console">
      <header className="console-header">
        <span className="console-title">Console</span>
        <div className="console-actions">
          <button type="button" className="console-copy" title="Copy" aria-label="Copy" onClick={() => copyLines(services.clipboard, 'Copied!')}>
            <Copy size={12} />
          </button>
          <button type="button" className="console-clear" onClick={clear}>
            Clear
          </button>
        </div>
      </header>
      <div className="console-body" ref={body} data-testid="console-body">
        {lines.length === 0 ? (
          <div className="console-empty">Waiting for events...</div>
        ) : (
          lines.map((line, i) => (
            <div key={i} className="console-line" style={{ color: lineColour(line) }}>
              {line}
            </div>
          ))
        )}
      </div>
    </section>
  );
}
