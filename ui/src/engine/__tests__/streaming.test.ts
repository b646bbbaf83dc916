import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { HttpResponse, TranslationResult } from '../../host/contract';
import type { FakeStream } from '../../testing/fakeHost';
import { chatAnswer, freshWorld, SSE_HEADERS, sseEvents, type World } from '../../testing/world';
import { HostError } from '../../host/transport';
import { IncompleteAnswer } from '../translate';
import { POPUP_WAIT_MS } from '../pipeline';

let w: World;
beforeEach(() => {
  w = freshWorld();
  vi.useFakeTimers({ now: 0 });
  w.state().setProvider('openai');
  w.state().setApiKey('sk-test-1234567890');
  w.fake.clipboard.text = 'Hello world';
});
afterEach(() => {
  vi.useRealTimers();
});

const ask = (onText?: (s: string) => void, signal?: AbortSignal) =>
  w.engine.translator.translateText({ text: 'Hello world', sourceLang: 'auto', targetLang: 'de', apiKey: 'sk-test-1234567890', provider: 'openai', model: '', onText, signal });

async function outcome<T>(p: Promise<T>): Promise<{ ok?: T; err?: unknown }> {
  const out = p.then((ok) => ({ ok }), (err: unknown) => ({ err }));
  await vi.runAllTimersAsync();
  return out;
}

/** A stream that sends these texts 100 ms apart, then ends as told. */
function streamOf(texts: string[], end: FakeStream['end'] = 'end', done = true): FakeStream {
  return { status: 200, headers: SSE_HEADERS, pieces: sseEvents(texts, { done }).map((text) => ({ text, delayMs: 100 })), end };
}

describe('streamed answers', () => {
  it('asks for a stream and passes the text on as it arrives; the reply is the whole, trimmed', async () => {
    // a server-sent event may be split anywhere between pieces
    const pieces = sseEvents(['Hal', 'lo ', 'Welt\n']).join('');
    w.fake.stream = () => ({ headers: SSE_HEADERS, pieces: [pieces.slice(0, 30), pieces.slice(30, 95), pieces.slice(95)] });
    const seen: string[] = [];
    const { ok } = await outcome(ask((s) => seen.push(s)));
    expect(seen).toEqual(['Hal', 'Hallo ', 'Hallo Welt\n']);
    expect(ok).toEqual({ translatedText: 'Hallo Welt', detectedLang: null });
    const [call] = w.fake.callsOf('http.stream');
    expect(call.args).toMatchObject({ method: 'POST', url: 'http://127.0.0.1:9/openai/v1/chat/completions', maxBytes: 1024 * 1024 });
    expect(JSON.parse(String(call.args.body))).toMatchObject({ stream: true, max_tokens: 2000 });
    expect(w.fake.callsOf('http.request')).toHaveLength(0);
  });

  it.each([
    { name: 'a server that answers whole', stream: (): FakeStream => ({ headers: { 'content-type': 'application/json' }, pieces: [chatAnswer('Ganz').body] }) },
    // a host without streams: the plain request, without "stream", and no further attempt at streams
    { name: 'a host without streams', streams: false },
  ])('falls back to the plain answer: $name', async ({ stream, streams }) => {
    if (stream) w.fake.stream = stream;
    if (streams === false) w.fake.httpStreams = false;
    w.fake.http = () => chatAnswer('Ganz');
    const seen: string[] = [];
    expect((await outcome(ask((s) => seen.push(s)))).ok?.translatedText).toBe('Ganz');
    expect(seen).toEqual([]);
    if (streams === false) {
      expect(JSON.parse(String(w.fake.callsOf('http.request')[0].args.body))).not.toHaveProperty('stream');
      await outcome(ask(() => undefined));
      expect(w.fake.callsOf('http.stream')).toHaveLength(1);
      expect(w.lines()).toContain('[Translate] This host does not stream answers; asking for the whole answer');
    }
  });

  it.each([
    { name: 'cut in the middle', stream: streamOf(['Hallo ', 'Wel'], { error: 'Connection reset', code: 'connect' }, false) },
    { name: 'ended without its last event', stream: streamOf(['Hallo ', 'Wel'], 'end', false) },
  ])('an answer $name is incomplete, with the text so far', async ({ stream }) => {
    w.fake.stream = () => stream;
    const { err } = await outcome(ask(() => undefined));
    expect(err).toBeInstanceOf(IncompleteAnswer);
    expect((err as IncompleteAnswer).partial).toBe('Hallo Wel');
    // text already shown is not asked for again
    expect(w.fake.callsOf('http.stream')).toHaveLength(1);
  });

  it('a failure before any text is retried like a plain request', async () => {
    let attempts = 0;
    w.fake.stream = () => (++attempts < 2 ? { status: 503, headers: {}, pieces: ['busy'] } : streamOf(['Ja']));
    expect((await outcome(ask(() => undefined))).ok?.translatedText).toBe('Ja');
    expect(attempts).toBe(2);
  });

  it('a cancel ends the stream at once and tells the host', async () => {
    w.fake.stream = () => streamOf(['Hallo ', 'Welt'], 'hang', false);
    const handle = new AbortController();
    const seen: string[] = [];
    const answer = ask((s) => seen.push(s), handle.signal).catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(150);
    handle.abort();
    expect(await answer).toBe('Translation cancelled');
    expect(seen).toEqual(['Hallo ']);
    expect(w.fake.callsOf('http.cancel')).toHaveLength(1);
  });

  it('refuses an answer over 1 MB', async () => {
    w.fake.stream = () => ({ headers: SSE_HEADERS, pieces: sseEvents(['x'.repeat(600 * 1024), 'y'.repeat(600 * 1024)]) });
    const { err } = await outcome(ask(() => undefined));
    expect((err as Error).message).toBe('API error: The answer from http://127.0.0.1:9/openai/v1/chat/completions is larger than 1 MB and was refused');
    w.fake.http = () => chatAnswer('z'.repeat(1024 * 1024 + 1));
    expect(((await outcome(ask())).err as Error).message).toMatch(/is larger than 1 MB and was refused$/);
  });
});

describe('the custom provider', () => {
  beforeEach(() => {
    w.state().setCustomBaseUrl('http://localhost:11434/v1/');
    w.state().setProvider('custom');
    w.state().setModel('llama3.2:3b');
  });
  const custom = (apiKey = '') =>
    w.engine.translator.translateText({ text: 'Hi', sourceLang: 'en', targetLang: 'de', apiKey, provider: 'custom', model: w.state().model });

  it('sends to its base URL, with no key when it has none, and keeps its model across providers', async () => {
    w.fake.http = () => chatAnswer('Hallo');
    expect((await outcome(custom())).ok?.translatedText).toBe('Hallo');
    const [req] = w.fake.callsOf('http.request');
    expect(req.args.url).toBe('http://localhost:11434/v1/chat/completions');
    expect(req.args.headers).not.toHaveProperty('Authorization');
    expect(JSON.parse(String(req.args.body)).model).toBe('llama3.2:3b');

    w.state().setProvider('groq');
    w.state().setProvider('custom');
    expect(w.state().model).toBe('llama3.2:3b');
  });

  it.each<{ name: string; base: string; answer: HttpResponse | null; err: string }>([
    { name: 'a base URL that is not http', base: 'ftp://x/v1', answer: null, err: '"ftp://x/v1" is not an http:// or https:// address' },
    {
      name: 'an HTML answer',
      base: 'http://localhost:8080',
      answer: { status: 200, headers: { 'content-type': 'text/html' }, body: '<html><title>llama.cpp</title></html>' },
      err: 'API error: http://localhost:8080/chat/completions answered with a web page (status 200, "llama.cpp"), not an OpenAI-compatible API. Does the base URL end in its API path (often /v1)?',
    },
    {
      name: 'JSON that is not a completion',
      base: 'http://localhost:8080/v1',
      answer: { status: 200, headers: {}, body: '{"result":"ok"}' },
      err: 'API error: http://localhost:8080/v1/chat/completions answered JSON that is not a chat completion (status 200): {"result":"ok"}',
    },
  ])('$name gives a message naming the address', async ({ base, answer, err }) => {
    w.state().setCustomBaseUrl(base);
    if (answer) w.fake.http = () => answer;
    expect(((await outcome(custom())).err as Error).message).toBe(err);
  });

  it('warns once when a key goes over plain http to another machine', async () => {
    w.state().setCustomBaseUrl('http://10.0.0.5:8000/v1');
    w.fake.http = () => chatAnswer('ok');
    await outcome(custom('sk-remote-123456'));
    await outcome(custom('sk-remote-123456'));
    expect(w.logs.filter((l) => l.level === 'warn').map((l) => l.text)).toEqual([
      '[Translate] The API key goes unencrypted (plain http) to http://10.0.0.5:8000/v1',
    ]);
  });
});

describe('the popup flow', () => {
  const results = () => w.fake.callsOf('translation-result').map((c) => c.args.payload as TranslationResult);

  it('shows the text as it arrives, then the whole; the clipboard gets the whole', async () => {
    w.fake.stream = () => streamOf(['Hallo ', 'Welt']);
    const flow = w.engine.pipeline.translatePopup();
    await vi.advanceTimersByTimeAsync(150);
    // the original first, then the first piece, while the rest is still coming
    expect(w.fake.callsOf('show_popup')).toHaveLength(1);
    expect(results()).toEqual([
      { original: 'Hello world', translated: '', sourceLang: 'auto', targetLang: 'en', state: 'streaming' },
      { original: 'Hello world', translated: 'Hallo ', sourceLang: 'auto', targetLang: 'en', state: 'streaming' },
    ]);
    await vi.runAllTimersAsync();
    await flow;
    expect(results().map((r) => [r.translated, r.state])).toEqual([
      ['', 'streaming'],
      ['Hallo ', 'streaming'],
      ['Hallo Welt', 'streaming'],
      ['Hallo Welt', undefined],
    ]);
    expect(w.fake.callsOf('show_popup')).toHaveLength(1);
    expect(w.fake.clipboard.text).toBe('Hallo Welt');
    expect(w.engine.pipeline.lastResult()?.translated).toBe('Hallo Welt');
  });

  it('a stream that stops in the middle stays in the popup, marked incomplete, and the flow fails', async () => {
    w.fake.stream = () => streamOf(['Hallo ', 'We'], { error: 'Connection reset', code: 'other' }, false);
    const flow = w.engine.pipeline.translatePopup();
    await vi.runAllTimersAsync();
    await flow;
    expect(results().at(-1)).toEqual({ original: 'Hello world', translated: 'Hallo We', sourceLang: 'auto', targetLang: 'en', state: 'incomplete' });
    expect(w.lines()).toContain('[Translate] ERROR: The answer stopped before it was complete');
    expect(w.fake.callsOf('play_sound').map((c) => c.args.soundType)).toEqual(['start', 'error']);
    expect(w.fake.clipboard.text).toBe('Hello world');
  });

  it('the window is shown once the popup page holds the original, or after POPUP_WAIT_MS without one', async () => {
    for (const renders of [true, false]) {
      w.fake.calls.length = 0;
      w.fake.popupRenders = renders;
      w.fake.stream = () => streamOf(['Hallo'], 'hang');
      void w.engine.pipeline.translatePopup();
      await vi.advanceTimersByTimeAsync(POPUP_WAIT_MS - 1);
      expect(w.fake.callsOf('show_popup')).toHaveLength(renders ? 1 : 0);
      await vi.advanceTimersByTimeAsync(1);
      expect(w.fake.callsOf('show_popup')).toHaveLength(1);
      expect(w.fake.callsOf('translation-result')[0].at).toBeLessThanOrEqual(w.fake.callsOf('show_popup')[0].at);
      w.fake.deliverEvent('translation-cancel');
      await vi.runAllTimersAsync();
    }
  });

  it.each([
    { name: 'a failed request', stream: (): FakeStream => ({ headers: {}, pieces: [], end: { error: 'Connection refused', code: 'connect' } }) },
    { name: 'a cancel before any text', stream: (): FakeStream => ({ headers: SSE_HEADERS, pieces: [], end: 'hang' }), cancel: true },
  ])('$name hides the popup it opened with the original alone', async ({ stream, cancel }) => {
    w.fake.stream = stream;
    w.fake.http = () => Promise.reject(new HostError('Connection refused', 'connect'));
    const flow = w.engine.pipeline.translatePopup();
    await vi.advanceTimersByTimeAsync(50);
    if (cancel) w.fake.deliverEvent('translation-cancel');
    await vi.runAllTimersAsync();
    await flow;
    expect(w.fake.commandNames().filter((n) => n.endsWith('_popup'))).toEqual(['show_popup', 'hide_popup']);
    expect(w.state().isTranslating).toBe(false);
  });

  it('replace mode waits for the whole answer and pastes once', async () => {
    w.fake.http = () => chatAnswer('Hallo Welt');
    const flow = w.engine.pipeline.translate(false);
    await vi.runAllTimersAsync();
    await flow;
    expect(w.fake.callsOf('http.stream')).toHaveLength(0);
    expect(w.fake.callsOf('simulate_paste')).toHaveLength(1);
  });

  it('the custom provider runs without a key', async () => {
    w.state().setCustomBaseUrl('http://localhost:11434/v1');
    w.state().setProvider('custom');
    w.state().setModel('llama3.2:3b');
    w.fake.http = () => chatAnswer('Hallo');
    const flow = w.engine.pipeline.translate(false);
    await vi.runAllTimersAsync();
    await flow;
    expect(w.state().error).toBeNull();
    // pasted, then the user's clipboard was put back
    expect(w.fake.callsOf('clipboard.write_text').at(-1)?.args.text).toBe('Hallo');
    expect(w.fake.callsOf('simulate_paste')).toHaveLength(1);
  });
});

describe('bounds of a streamed answer', () => {
  const word = (t: string) => sseEvents([t], { done: false })[0];
  const every = (ms: number, text: string, count = 400) => Array.from({ length: count }, () => ({ text, delayMs: ms }));
  const results = () => w.fake.callsOf('translation-result').map((c) => c.args.payload as TranslationResult);

  it.each([
    // a word, then a keep-alive comment every second, for ever
    { name: 'keep-alive comments', pieces: [{ text: word('Hallo'), delayMs: 100 }, ...every(1000, ': keep-alive\n\n')], endsAt: 30_100, err: 'The answer took too long: no new text for 30 s' },
    // a word, then chunks without text
    { name: 'empty deltas', pieces: [{ text: word('Hallo'), delayMs: 100 }, ...every(1000, word(''))], endsAt: 30_100, err: 'The answer took too long: no new text for 30 s' },
    // a word every 10 s keeps the idle bound happy; the whole-answer bound (8 × 30 s) ends it
    { name: 'text that never ends', pieces: [{ text: word('Hallo'), delayMs: 100 }, ...every(10_000, word(' und'))], endsAt: 240_000, err: 'The answer took longer than 240 s and was stopped' },
  ])('$name: the flow ends with words for it, the host stops the transfer', async ({ pieces, endsAt, err }) => {
    w.fake.stream = () => ({ headers: SSE_HEADERS, pieces, end: 'hang' });
    let ended = false;
    const flow = w.engine.pipeline.translatePopup().then(() => (ended = true));
    await vi.advanceTimersByTimeAsync(endsAt - 1000);
    expect(ended).toBe(false);
    await vi.advanceTimersByTimeAsync(2000);
    expect(ended).toBe(true);
    await flow;
    expect(w.lines()).toContain(`[Translate] ERROR: ${err}`);
    expect(w.state().isTranslating).toBe(false);
    expect(w.fake.flowRunning).toBe(false);
    // the transfer is cancelled on the host, and not asked for again
    expect(w.fake.callsOf('http.cancel')).toHaveLength(1);
    expect(w.fake.callsOf('http.stream')).toHaveLength(1);
    // what came stays in the popup, marked incomplete
    expect(results().at(-1)).toMatchObject({ state: 'incomplete' });
    expect(results().at(-1)?.translated).toMatch(/^Hallo/);
  });

  it('the bounds follow the configured request time-out', async () => {
    w.fake.config.requestTimeoutMs = 5000;
    w.fake.stream = () => ({ headers: SSE_HEADERS, pieces: [{ text: word('Hallo'), delayMs: 100 }, ...every(1000, ': ping\n\n')], end: 'hang' });
    const { err } = await outcome(ask(() => undefined));
    expect((err as Error).message).toBe('The answer took too long: no new text for 5 s');
    expect((err as IncompleteAnswer).partial).toBe('Hallo');
  });

  it.each([
    // the event-stream format ends lines in CR, LF or CRLF
    { name: 'bare CR line ends', body: sseEvents(['Hallo ', 'Welt']).join('').replace(/\n/g, '\r'), ok: 'Hallo Welt' },
    { name: 'CRLF split between pieces', body: sseEvents(['Hallo ', 'Welt']).join('').replace(/\n/g, '\r\n'), ok: 'Hallo Welt' },
    {
      name: 'a web page sent as an event stream',
      body: '<!DOCTYPE html><html><head><title>Sign in</title></head><body>Please sign in</body></html>',
      err: 'API error: The server sent a web page instead of an answer stream',
    },
  ])('$name', async ({ body, ok, err }) => {
    // cut into pieces of 7 characters, so that line ends fall between them
    const pieces = body.match(/[\s\S]{1,7}/g) ?? [];
    w.fake.stream = () => ({ headers: SSE_HEADERS, pieces });
    const answer = await outcome(ask(() => undefined));
    if (ok) expect(answer.ok?.translatedText).toBe(ok);
    else expect((answer.err as Error).message).toBe(err);
    expect(w.fake.callsOf('http.stream')).toHaveLength(1);
  });
});

describe('failures that a retry would only repeat', () => {
  const badUrl = () => new HostError('Only http and https addresses can be requested: file:///x', 'bad_url');
  const tooBig = () => new HostError('The answer is larger than 8 MB', 'too_large');
  it.each([
    { name: 'a refused address', fail: badUrl, err: 'API error: Only http and https addresses can be requested: file:///x' },
    { name: 'an answer too large', fail: tooBig, err: 'API error: The answer from http://127.0.0.1:9/openai/v1/chat/completions is larger than 1 MB and was refused' },
  ])('$name is said with its reason and asked once, streamed or not', async ({ fail, err }) => {
    w.fake.http = () => {
      throw fail();
    };
    expect(((await outcome(ask())).err as Error).message).toBe(err);
    expect(w.fake.callsOf('http.request')).toHaveLength(1);
    w.fake.stream = () => {
      throw fail();
    };
    expect(((await outcome(ask(() => undefined))).err as Error).message).toBe(err);
    expect(w.fake.callsOf('http.stream')).toHaveLength(1);
  });
});
