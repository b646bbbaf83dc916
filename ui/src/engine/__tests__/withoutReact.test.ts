// The engine runs where there is no React: loading it must not load React, and
// a shortcut press still runs a whole flow to the paste.
import { afterEach, expect, it, vi } from 'vitest';
import { connectHost } from '../../host/bridge';
import { createFakeHost } from '../../testing/fakeHost';
import { createFakePageLifecycle } from '../../testing/fakePageLifecycle';
import { createEngine } from '../engine';

vi.mock('react', () => {
  throw new Error('the engine loaded React');
});
vi.mock('react-dom', () => {
  throw new Error('the engine loaded React DOM');
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

it('a shortcut press runs the translate flow with React unavailable', async () => {
  vi.useFakeTimers({ now: 0 });
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  const fake = createFakeHost();
  fake.storeFiles.set('settings.json', { settings: { provider: 'openai' } });
  fake.credentials.set('openai', 'sk-test');
  fake.clipboard.text = 'Hallo';
  fake.http = () => ({ status: 200, headers: {}, body: JSON.stringify({ choices: [{ message: { content: 'Hello' } }] }) });
  const engine = createEngine(connectHost(fake.transport), createFakePageLifecycle());

  const stop = engine.wiring.start();
  await engine.settings.whenLoaded();
  await engine.wiring.settled();
  fake.pressShortcut(engine.state.getState().shortcut);
  await vi.advanceTimersByTimeAsync(600);

  expect(fake.commandNames()).toContain('simulate_paste');
  expect(fake.callsOf('clipboard.write_text')[0].args.text).toBe('Hello');
  expect(engine.state.getState().translationStatus).toBe('done');
  stop();
  await engine.wiring.settled();
});
