// Test-only: a fresh fake-host world for the view tests.
import { act } from '@testing-library/react';
import toast from 'react-hot-toast';
import { vi } from 'vitest';
import { setTransport } from '../host/bridge';
import { createFakeHost, type FakeHost } from '../host/fake';
import { resetConfigCache } from '../host/services';
import { resetPipelineForTests } from '../engine/pipeline';
import { useServerModels } from '../engine/providers';
import { resetSettingsForTests } from '../engine/settings';
import { initialValues, useAppState } from '../engine/state';
import { useConsoleLines } from './settings/consoleLog';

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

type Spy = ReturnType<typeof vi.fn>;
/** The page's normal console output of the current test (the console pane wraps console.*). */
export const output = {} as Record<'log' | 'warn' | 'error', Spy>;

export function freshHost(): FakeHost {
  const host = createFakeHost();
  setTransport(host.transport);
  resetConfigCache();
  resetSettingsForTests();
  resetPipelineForTests();
  useAppState.setState(initialValues());
  useServerModels.setState({ models: [], available: false });
  useConsoleLines.setState({ lines: [] });
  act(() => toast.remove());
  // Keep the test output quiet; the console pane still sees every call.
  for (const level of ['log', 'warn', 'error'] as const) {
    output[level] = vi.spyOn(console, level).mockImplementation(() => undefined);
  }
  return host;
}

/** Runs fake time forward, letting promises settle along the way. */
export async function advance(ms: number): Promise<void> {
  await act(() => vi.advanceTimersByTimeAsync(ms));
}

/** Lets pending promises (host calls) settle without moving time. */
export async function settle(): Promise<void> {
  await act(() => vi.advanceTimersByTimeAsync(0));
}

export function chatAnswer(content: string) {
  return {
    status: 200,
    headers: {},
    body: JSON.stringify({ choices: [{ index: 0, message: { role: 'assistant', content } }] }),
  };
}
