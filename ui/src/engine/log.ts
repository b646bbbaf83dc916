// Engine log lines go to the page console, which the settings window's console
// pane mirrors. Values after the tag text are appended by the console itself.
// This is the engine's log sink: every value is redacted on its way out.
import { redactValue } from './redact';

/** The text of a failure: an error's message, anything else as text. */
export function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}

export const log = (...values: unknown[]): void => console.log(...values.map(redactValue));
export const warn = (...values: unknown[]): void => console.warn(...values.map(redactValue));
export const error = (...values: unknown[]): void => console.error(...values.map(redactValue));
