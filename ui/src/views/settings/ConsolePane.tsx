import { useEffect, useRef, useState } from 'react';
import { Copy } from 'lucide-react';
import { clipboard } from '../../host/services';
import { showSuccess } from '../toasts';
import { lineColour, useConsoleLines } from './consoleLog';
import './ConsolePane.css';

/** Writes the lines to the clipboard and confirms at once; the outcome is not awaited. */
export function copyLines(toastText: string): void {
  const text = useConsoleLines.getState().lines.join('\n');
  void clipboard.writeText(text).catch(() => undefined);
  showSuccess(toastText);
}

/** How long new lines wait to be drawn together. */
export const CONSOLE_BATCH_MS = 100;

/**
 * The console lines as drawn: a flow logs a dozen lines within milliseconds,
 * and drawing each one repaints the whole window while the flow waits on it,
 * so lines that arrive close together are drawn once. Clearing shows at once.
 */
function useDrawnLines(): string[] {
  const [lines, setLines] = useState(() => useConsoleLines.getState().lines);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const flush = () => {
      timer = undefined;
      setLines(useConsoleLines.getState().lines);
    };
    const stop = useConsoleLines.subscribe((state) => {
      if (state.lines.length === 0) {
        clearTimeout(timer);
        flush();
      } else if (timer === undefined) {
        timer = setTimeout(flush, CONSOLE_BATCH_MS);
      }
    });
    setLines(useConsoleLines.getState().lines);
    return () => {
      stop();
      clearTimeout(timer);
    };
  }, []);
  return lines;
}

export function ConsolePane() {
  const lines = useDrawnLines();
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
          <button type="button" className="console-copy" title="Copy" aria-label="Copy" onClick={() => copyLines('Copied!')}>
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
