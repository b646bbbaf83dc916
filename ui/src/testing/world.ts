// Test support: a fresh world for every test of the engine and the views — an
// in-memory host installed as the page's host, a page lifecycle the test
// drives, an engine built on both, the view-side singletons emptied, and the
// page's console output captured.
import { createElement, type ReactElement, type ReactNode } from 'react';
import { act, render, type RenderResult } from '@testing-library/react';
import toast from 'react-hot-toast';
import { vi } from 'vitest';
import { createEngine, type Engine } from '../engine/engine';
import type { AppState } from '../engine/state';
import { installTransport, pageHost } from '../host/bridge';
import { type Platform, setPlatform } from '../host/platform';
import { EngineProvider } from '../views/settings/engineContext';
import { attachConsole, useConsoleLines } from '../views/settings/consoleLog';
import { createFakeHost, type FakeHost } from './fakeHost';
import { createFakePageLifecycle, type FakePageLifecycle } from './fakePageLifecycle';

// jsdom has no matchMedia; the toast library asks it about reduced motion.
if (typeof window !== 'undefined' && !window.matchMedia) {
  window.matchMedia = ((query: string) => ({
    matches: false,
    media: query,
    onchange: null,
    addListener: () => undefined,
    removeListener: () => undefined,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
    dispatchEvent: () => false,
  })) as typeof window.matchMedia;
}

type Level = 'log' | 'warn' | 'error';

export interface LogLine {
  level: Level;
  text: string;
}

/** A console call as the console pane would show it: values joined, structures as JSON. */
function lineOf(values: unknown[]): string {
  return values.map((v) => (v === null || typeof v === 'object' ? JSON.stringify(v) : String(v))).join(' ');
}

export interface World {
  fake: FakeHost;
  /** The page's window as the engine sees it. */
  page: FakePageLifecycle;
  engine: Engine;
  /** The engine's AppState as it is now. */
  state(): AppState;
  /** The page's console calls (the console pane wraps console.*, so these see every call first). */
  output: Record<Level, ReturnType<typeof vi.fn>>;
  logs: LogLine[];
  /** Texts of the captured lines, any level. */
  lines(): string[];
  /** Renders a settings view with this world's engine. */
  render(ui: ReactElement): RenderResult;
  /** Starts the page as main.tsx does (console pane capturing, engine started), then renders. */
  renderPage(ui: ReactElement): RenderResult;
  /** Stops what `renderPage` started (the engine's wiring, the console capture). */
  stopPage(): void;
}

export interface WorldOptions {
  /** The desktop the page believes it runs on; the Mac unless a test says otherwise. */
  platform?: Platform;
}

export function freshWorld({ platform = 'mac' }: WorldOptions = {}): World {
  setPlatform(platform);
  // A page a previous test left running must not answer this world's host.
  stopRunningPage();
  const fake = createFakeHost();
  installTransport(fake.transport);
  const page = createFakePageLifecycle();
  const engine = createEngine(pageHost, page);
  useConsoleLines.setState({ lines: [] });
  act(() => toast.remove());
  const logs: LogLine[] = [];
  const output = {} as World['output'];
  for (const level of ['log', 'warn', 'error'] as const) {
    output[level] = vi.spyOn(console, level).mockImplementation((...values: unknown[]) => {
      logs.push({ level, text: lineOf(values) });
    }) as unknown as ReturnType<typeof vi.fn>;
  }
  const wrapper = ({ children }: { children: ReactNode }) => createElement(EngineProvider, { engine, children });
  const renderOn = (ui: ReactElement) => render(ui, { wrapper });
  return {
    fake,
    page,
    engine,
    state: () => engine.state.getState(),
    output,
    logs,
    lines: () => logs.map((l) => l.text),
    render: renderOn,
    renderPage(ui) {
      stopRunningPage();
      const detach = attachConsole();
      const stop = engine.start();
      runningPage = () => {
        stop();
        detach();
      };
      return renderOn(ui);
    },
    stopPage: stopRunningPage,
  };
}

let runningPage: (() => void) | null = null;

function stopRunningPage(): void {
  const stop = runningPage;
  runningPage = null;
  stop?.();
}

// Taken before any test fakes the clock: work that fake time does not drive
// (WebCrypto runs on the runtime's own threads) is waited for in real time.
const realSetTimeout = globalThis.setTimeout;

/** Waits in real time (at most about 2 s) until `check` holds, settling promises between looks. */
export async function settleUntil(check: () => boolean): Promise<void> {
  for (let i = 0; i < 400 && !check(); i++) {
    await act(() => new Promise<void>((resolve) => realSetTimeout(resolve, 5)));
  }
}

/** Runs fake time forward, letting promises settle along the way. */
export async function advance(ms: number): Promise<void> {
  await act(() => vi.advanceTimersByTimeAsync(ms));
}

/** Lets pending promises (host calls) settle without moving time. */
export async function settle(): Promise<void> {
  await act(() => vi.advanceTimersByTimeAsync(0));
}

export function chatAnswer(content: string, status = 200) {
  return {
    status,
    headers: {},
    body: JSON.stringify({ choices: [{ index: 0, message: { role: 'assistant', content } }] }),
  };
}

/** The pieces of a streamed chat answer: one server-sent event per text, then "[DONE]" unless `done` is false. */
export function sseEvents(texts: string[], { done = true }: { done?: boolean } = {}): string[] {
  const events = texts.map((t) => `data: ${JSON.stringify({ choices: [{ index: 0, delta: { content: t }, finish_reason: null }] })}\n\n`);
  if (done) events.push('data: [DONE]\n\n');
  return events;
}

export const SSE_HEADERS = { 'content-type': 'text/event-stream' };
