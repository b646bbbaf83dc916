// Test harness: a fresh fake host world, engine state and captured log lines.
import { vi } from 'vitest';
import { setTransport } from '../../host/bridge';
import { createFakeHost, type FakeHost, type RecordedCall } from '../../host/fake';
import { resetConfigCache } from '../../host/services';
import { resetPipelineForTests } from '../pipeline';
import { useServerModels } from '../providers';
import { resetSettingsForTests } from '../settings';
import { initialValues, useAppState } from '../state';

export interface LogLine {
  level: 'log' | 'warn' | 'error';
  text: string;
}

/** A console call as the console pane would show it: values joined, structures as JSON. */
function lineOf(values: unknown[]): string {
  return values
    .map((v) => (v === null || typeof v === 'object' ? JSON.stringify(v) : String(v)))
    .join(' ');
}

export interface World {
  fake: FakeHost;
  logs: LogLine[];
  /** Texts of the captured lines, any level. */
  lines(): string[];
}

export function freshWorld(): World {
  const fake = createFakeHost();
  setTransport(fake.transport);
  resetConfigCache();
  resetSettingsForTests();
  resetPipelineForTests();
  useAppState.setState(initialValues());
  useServerModels.setState({ models: [], available: false });
  const logs: LogLine[] = [];
  for (const level of ['log', 'warn', 'error'] as const) {
    vi.spyOn(console, level).mockImplementation((...values: unknown[]) => {
      logs.push({ level, text: lineOf(values) });
    });
  }
  return { fake, logs, lines: () => logs.map((l) => l.text) };
}

/** Command and clipboard/http calls of a flow, with times relative to the first. */
export function timeline(calls: RecordedCall[], names?: string[]): [string, number][] {
  const picked = calls.filter((c) => c.kind === 'command' || c.kind === 'emit' || (names ?? []).includes(c.name));
  const t0 = picked[0]?.at ?? 0;
  return picked.map((c) => [c.name, c.at - t0]);
}

export function chatAnswer(content: string, status = 200) {
  return {
    status,
    headers: {},
    body: JSON.stringify({ choices: [{ index: 0, message: { role: 'assistant', content } }] }),
  };
}
