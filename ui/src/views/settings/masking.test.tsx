// Servers echo what they were sent. Whatever path an echoed key takes — an
// error event in a stream, a 200 that is not a completion, a model list that
// failed, a key test — it must not reach the console, a toast, a desktop
// notification or a status line.
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import type { FakeHttpRequest } from '../../testing/fakeHost';
import type { HttpResponse } from '../../host/contract';
import { advance, freshWorld, settle, SSE_HEADERS, type World } from '../../testing/world';
import { showError } from '../toasts';
import SettingsWindow from './SettingsWindow';
import { useConsoleLines } from './consoleLog';

const KEY = 'sk-echo-9f8e7d6c5b4a3210';
const OTHER = 'gsk_other-provider-0123456789';
const BUILTIN = 'gsk_' + 'x'.repeat(52);

let w: World;
/** What the stand-in server says back: everything it was sent that could be a secret. */
const echo = (req: FakeHttpRequest) => `Incorrect API key provided: ${req.headers.Authorization ?? ''} (authorization: ${KEY}; also ${OTHER})`;

beforeEach(() => {
  vi.useFakeTimers();
  w = freshWorld();
  w.fake.clipboard.text = 'Hello world';
});
afterEach(() => {
  w.stopPage();
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

interface Case {
  name: string;
  provider: 'openai' | 'custom' | 'builtin';
  /** The stand-in server's answer to anything but the service's own routes. */
  http?: (req: FakeHttpRequest) => HttpResponse;
  /** Streamed answers, for the popup flow. */
  sse?: (req: FakeHttpRequest) => string;
  act(): unknown;
  /** A console line the path must have written (so the echo did reach an exit). */
  logged: RegExp;
}

const flow = () => w.engine.pipeline.translate(false);
const notChat = (body: (req: FakeHttpRequest) => string, type = 'text/plain') => (req: FakeHttpRequest): HttpResponse =>
  req.url.endsWith('/translate') ? { status: 404, headers: {}, body: '' } : { status: 200, headers: { 'content-type': type }, body: body(req) };

const cases: Case[] = [
  {
    name: 'an error event in a stream',
    provider: 'openai',
    sse: (req) => `data: ${JSON.stringify({ error: { message: echo(req) } })}\n\n`,
    act: () => w.engine.pipeline.translatePopup(),
    logged: /ERROR: API error: 200 Incorrect API key provided: Bearer \*\*\*/,
  },
  { name: 'a plain-text 200', provider: 'openai', http: notChat(echo), act: flow, logged: /answered text that is not JSON/ },
  { name: 'JSON that is not a completion', provider: 'openai', http: notChat((req) => JSON.stringify({ echo: echo(req) }), 'application/json'), act: flow, logged: /answered JSON that is not a chat completion/ },
  { name: "the built-in key in a server's answer", provider: 'builtin', http: notChat(echo), act: flow, logged: /answered text that is not JSON/ },
  {
    name: 'a model list with status 400',
    provider: 'openai',
    http: (req) => ({ status: 400, headers: {}, body: echo(req) }),
    act: () => w.engine.modelLists.refresh('openai', w.fake.config.apiRoots.openai ?? '', KEY, true),
    logged: /\[Models\] No model list: .*status 400/,
  },
  {
    name: "the custom provider's key test (a model list with status 500)",
    provider: 'custom',
    http: (req) => ({ status: 500, headers: {}, body: echo(req) }),
    act: () => void fireEvent.click(screen.getByRole('button', { name: 'Test' })),
    logged: /\[API Test\] Invalid: .*status 500/,
  },
  {
    name: "OpenAI's key test",
    provider: 'openai',
    http: (req) => ({ status: 400, headers: {}, body: JSON.stringify({ error: { message: echo(req) } }) }),
    act: () => void fireEvent.click(screen.getByRole('button', { name: 'Test' })),
    logged: /\[API Test\] Invalid: API error: 400 Incorrect API key/,
  },
  { name: 'a toast', provider: 'openai', act: () => void act(() => showError(`Echo: authorization=${KEY}`)), logged: /./ },
];

it.each(cases)('$name: no key reaches the console, a toast, a notification or a status line', async ({ provider, http, sse, act: run, logged }) => {
  // keys of two providers are known; the server echoes both, and the built-in one
  w.state().setApiKey(OTHER);
  w.state().setProvider('groq');
  w.state().setApiKey(OTHER);
  if (provider === 'custom') w.state().setCustomBaseUrl('http://127.0.0.1:9/custom/v1');
  w.state().setProvider(provider);
  if (provider !== 'builtin') w.state().setApiKey(KEY);
  if (http) w.fake.http = (req) => (provider === 'builtin' ? { ...http(req), body: http(req).body.replace(KEY, BUILTIN) } : http(req));
  if (sse) w.fake.stream = (req) => ({ headers: SSE_HEADERS, pieces: [sse(req)] });
  w.renderPage(<SettingsWindow />);
  await settle();
  await run();
  await advance(60_000);

  const shown = [
    ...w.lines(),
    ...useConsoleLines.getState().lines,
    ...w.fake.notifications.map((n) => `${n.title} ${n.body ?? ''}`),
    document.body.textContent ?? '',
    w.state().error ?? '',
  ].join('\n');
  expect(w.lines().some((l) => logged.test(l))).toBe(true);
  for (const secret of [KEY, OTHER, BUILTIN]) expect(shown).not.toContain(secret);
  // the echo did come through, masked
  expect(shown).toContain('***');
  if (provider === 'custom') expect(screen.getByTestId('custom-status').textContent).toMatch(/status 500: Incorrect API key provided: Bearer \*\*\*/);
});
