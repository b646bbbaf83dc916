// The console pane's lines and the capture of the page's console calls.
import { create } from 'zustand';
import { redact } from '../../engine/redact';

export type Level = 'log' | 'warn' | 'error';

const TAGS: Record<Level, string> = { log: 'LOG', warn: 'WARN', error: 'ERR' };

/** Routine lines that would drown the useful ones. */
export const SUPPRESSED = [
  '[Shortcut]',
  '[Settings] Loading settings',
  '[Settings] Loaded:',
  '[Settings] Setting legacy',
  '[Settings] Loading API',
  '[Settings] Saving settings',
  '[Settings] Saved successfully',
  '[AutoSave]',
  'Ready |',
  'RegisterEventHotKey failed',
  'Unable to register hotkey',
];

/** The list keeps the last 50 lines plus the new one. */
const KEEP = 50;

interface ConsoleLines {
  lines: string[];
  add(level: Level, values: unknown[]): void;
  clear(): void;
}

function valueText(value: unknown): string {
  // An error reads as its message, as every failure shown by the pages does.
  if (value instanceof Error) return value.message;
  if (value === null || typeof value === 'object') {
    try {
      return JSON.stringify(value) ?? String(value);
    } catch {
      return String(value);
    }
  }
  return String(value);
}

export function messageText(values: unknown[]): string {
  return values.map(valueText).join(' ');
}

const two = (n: number) => String(n).padStart(2, '0');
export function clockText(d: Date): string {
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

export function lineColour(line: string): string {
  if (line.includes('[ERR]')) return '#f87171';
  if (line.includes('[WARN]')) return '#facc15';
  if (line.includes('[Enhance]')) return '#c084fc';
  return '#4ade80';
}

export const useConsoleLines = create<ConsoleLines>()((set) => ({
  lines: [],
  add(level, values) {
    // Lines logged straight to the console, past the engine's sink, are masked here.
    const message = redact(messageText(values));
    if (SUPPRESSED.some((s) => message.includes(s))) return;
    const line = `${clockText(new Date())} [${TAGS[level]}] ${message}`;
    set((s) => ({ lines: [...s.lines.slice(-KEEP), line] }));
  },
  clear() {
    set({ lines: [] });
  },
}));

/**
 * Makes the console pane an extra receiver of console.log / warn / error. The
 * normal output still gets every call first, unchanged. Returns the detach.
 */
export function attachConsole(target: Pick<Console, Level> = console): () => void {
  const originals = { log: target.log, warn: target.warn, error: target.error };
  for (const level of ['log', 'warn', 'error'] as const) {
    target[level] = (...values: unknown[]) => {
      originals[level].apply(target, values);
      try {
        useConsoleLines.getState().add(level, values);
      } catch {
        // capturing must never break the caller's logging
      }
    };
  }
  return () => {
    target.log = originals.log;
    target.warn = originals.warn;
    target.error = originals.error;
  };
}
