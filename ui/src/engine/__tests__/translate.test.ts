import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HostError } from '../../host/bridge';
import type { HttpResponse } from '../../host/contract';
import type { FakeHttpRequest } from '../../testing/fakeHost';
import type { ProviderId } from '../providers';
import { BUILTIN_NOT_CONFIGURED } from '../translate';
import { chatAnswer, freshWorld, type World } from '../../testing/world';

let w: World;
const translator = () => w.engine.translator;
beforeEach(() => {
  w = freshWorld();
  vi.useFakeTimers({ now: new Date('2026-01-01T00:00:00Z') });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const BUILTIN_KEY = 'gsk_' + 'x'.repeat(52);

function requests(): FakeHttpRequest[] {
  return w.fake.callsOf('http.request').map((c) => c.args as unknown as FakeHttpRequest);
}
function chatBody(i = 0) {
  return JSON.parse(requests().filter((r) => r.url.endsWith('/chat/completions'))[i].body!);
}

/** Runs to completion under fake timers; gives the reply or the failure's message. */
async function settle<T>(p: Promise<T>): Promise<{ ok?: T; err?: string }> {
  const out = p.then(
    (ok) => ({ ok }),
    (e: Error) => ({ err: e.message }),
  );
  await vi.runAllTimersAsync();
  return out;
}

describe('request construction', () => {
  beforeEach(() => {
    w.fake.http = () => chatAnswer('\n ok answer ');
  });

  it.each([
    { source: 'auto', target: 'ja', firstLine: 'Translate the following text from the detected language to Japanese:', detected: null },
    { source: 'id', target: 'en', firstLine: 'Translate the following text from Indonesian to English:', detected: 'id' },
    { source: 'xx', target: 'en', firstLine: 'Translate the following text from xx to English:', detected: 'xx' },
  ])('translation from $source to $target', async ({ source, target, firstLine, detected }) => {
    const { ok } = await settle(translator().translateText({ text: ' some\ntext ', sourceLang: source, targetLang: target, apiKey: 'sk-user', provider: 'openai', model: '' }));
    expect(ok).toEqual({ translatedText: 'ok answer', detectedLang: detected });

    const [req] = requests();
    expect(req.method).toBe('POST');
    expect(req.url).toBe('http://127.0.0.1:9/openai/v1/chat/completions');
    expect(req.timeoutMs).toBe(30000);
    expect(req.headers).toEqual({ Authorization: 'Bearer sk-user', 'Content-Type': 'application/json', Accept: 'application/json' });
    const body = chatBody();
    expect(Object.keys(body)).toEqual(['model', 'messages', 'temperature', 'max_tokens']);
    expect(body).toMatchObject({ model: 'gpt-4o-mini', temperature: 0.3, max_tokens: 2000 });
    const [system, user] = body.messages;
    expect(system.role).toBe('system');
    expect(system.content.split('\n')).toHaveLength(8);
    expect(system.content).toMatch(/^You are a professional translator\. .*\n\nRules:\n1\. Only output/);
    expect(system.content.endsWith("5. If source language is 'auto', detect it first")).toBe(true);
    expect(user).toEqual({ role: 'user', content: `${firstLine}\n\n some\ntext ` });
  });

  it('enhancement prompt, message and temperature', async () => {
    const { ok } = await settle(translator().enhanceText({ text: 'make it better', targetLang: 'en', apiKey: 'gsk-user', provider: 'groq', model: 'llama-3.1-8b-instant' }));
    expect(ok).toEqual({ translatedText: 'ok answer', detectedLang: null });
    const body = chatBody();
    expect(body).toMatchObject({ model: 'llama-3.1-8b-instant', temperature: 0.5, max_tokens: 2000 });
    expect(body.messages[0].content.split('\n')).toHaveLength(9);
    expect(body.messages[0].content).toMatch(/^You are an expert prompt engineer\. .*\n\nRules:\n1\. Output ONLY/);
    expect(body.messages[0].content.endsWith('6. Keep it concise but comprehensive')).toBe(true);
    expect(body.messages[1].content).toBe('Target language: English\n\nText to enhance:\nmake it better');
  });

  it.each<[ProviderId, string, Record<string, string>]>([
    ['openrouter', 'http://127.0.0.1:9/openrouter/api/v1', { 'HTTP-Referer': 'https://lumotranslate.app', 'X-Title': 'LumoTranslate' }],
    ['groq', 'http://127.0.0.1:9/groq/openai/v1', {}],
    ['gemini', 'http://127.0.0.1:9/gemini/v1beta/openai', {}],
  ])('%s: root, default model and extra headers', async (provider, root, extra) => {
    await settle(translator().translateText({ text: 'hi', sourceLang: 'auto', targetLang: 'en', apiKey: 'key-1', provider, model: '' }));
    const [req] = requests();
    expect(req.url).toBe(`${root}/chat/completions`);
    expect(req.headers).toEqual({ Authorization: 'Bearer key-1', 'Content-Type': 'application/json', Accept: 'application/json', ...extra });
    expect(chatBody().model).toBe({ openrouter: 'meta-llama/llama-3.3-70b-instruct:free', groq: 'llama-3.3-70b-versatile', gemini: 'gemini-2.0-flash' }[provider as string]);
  });

  it.each([
    { name: 'blank text', run: () => translator().translateText({ text: '   ', sourceLang: 'auto', targetLang: 'en', apiKey: 'k', provider: 'openai', model: '' }), err: 'No text to translate' },
    { name: 'blank text to enhance', run: () => translator().enhanceText({ text: '\n', targetLang: 'en', apiKey: 'k', provider: 'openai', model: '' }), err: 'No text to enhance' },
    { name: 'no key', run: () => translator().translateText({ text: 'hi', sourceLang: 'auto', targetLang: 'en', apiKey: '', provider: 'openai', model: '' }), err: 'API key is required' },
    {
      name: 'already cancelled',
      run: () => {
        const c = new AbortController();
        c.abort();
        return translator().translateText({ text: 'hi', sourceLang: 'auto', targetLang: 'en', apiKey: 'k', provider: 'openai', model: '', signal: c.signal });
      },
      err: 'Translation cancelled',
    },
  ])('$name fails before anything is sent', async ({ run, err }) => {
    expect((await settle(run())).err).toBe(err);
    expect(requests()).toHaveLength(0);
  });

  it.each([
    { content: '  ', err: 'No translation received', enhance: false },
    { content: '', err: 'No enhanced text received', enhance: true },
  ])('an empty answer fails with "$err"', async ({ content, err, enhance }) => {
    w.fake.http = () => chatAnswer(content);
    const p = enhance ? translator().enhanceText({ text: 'x', targetLang: 'en', apiKey: 'k', provider: 'openai', model: '' }) : translator().translateText({ text: 'x', sourceLang: 'auto', targetLang: 'en', apiKey: 'k', provider: 'openai', model: '' });
    expect((await settle(p)).err).toBe(err);
  });
});

describe('built-in provider', () => {
  it('falls back to the direct request with the shared key when the service fails', async () => {
    w.fake.http = (req) => (req.url.endsWith('/translate') ? { status: 503, headers: {}, body: '' } : chatAnswer('hola'));
    const { ok } = await settle(translator().translateText({ text: 'hello', sourceLang: 'en', targetLang: 'es', apiKey: '', provider: 'builtin', model: 'server-only-model' }));
    expect(ok).toEqual({ translatedText: 'hola', detectedLang: 'en' });

    const [service, direct] = requests();
    expect(service.url).toBe('http://127.0.0.1:9/service/translate');
    expect(service.headers).toEqual({ 'Content-Type': 'application/json' });
    expect(service.body).toBe('{"text":"hello","sourceLang":"en","targetLang":"es","enhance":false,"model":"server-only-model"}');
    expect(direct.url).toBe('http://127.0.0.1:9/groq/openai/v1/chat/completions');
    expect(direct.headers.Authorization).toBe(`Bearer ${BUILTIN_KEY}`);
    expect(chatBody().model).toBe('server-only-model');
    expect(w.lines()).toEqual(['[Server] Not available, falling back to embedded key']);
    for (const line of w.lines()) expect(line).not.toContain(BUILTIN_KEY.slice(4, 20));
  });

  it('takes the service answer as received, even when empty', async () => {
    w.fake.http = () => ({ status: 200, headers: {}, body: JSON.stringify({ translatedText: '', provider: 'groq' }) });
    const { ok } = await settle(translator().enhanceText({ text: 'x', targetLang: 'de', apiKey: '', provider: 'builtin', model: '' }));
    expect(ok).toEqual({ translatedText: '', detectedLang: null });
    expect(requests()).toHaveLength(1);
    expect(JSON.parse(requests()[0].body!)).toEqual({ text: 'x', sourceLang: 'auto', targetLang: 'de', enhance: true, model: '' });
    expect(w.lines()).toEqual(['[Server] Translation successful via groq']);
  });

  it.each([
    { name: 'unparsable answer', http: () => ({ status: 200, headers: {}, body: 'nope' }), logged: /^\[Server\] Error, falling back: / },
    { name: 'no service address', apiUrl: '', logged: /^\[Server\] Not available, falling back to embedded key$/ },
  ])('$name: direct request', async ({ http, apiUrl, logged }) => {
    if (apiUrl !== undefined) w.fake.config.apiUrl = apiUrl;
    w.fake.http = (req) => (req.url.endsWith('/chat/completions') ? chatAnswer('done') : http!());
    const { ok } = await settle(translator().translateText({ text: 'x', sourceLang: 'auto', targetLang: 'en', apiKey: '', provider: 'builtin', model: '' }));
    expect(ok?.translatedText).toBe('done');
    expect(w.lines()[0]).toMatch(logged);
  });

  // Neither a service nor a shared key: the entry is not set up, and says so.
  it.each([
    { name: 'neither configured', apiUrl: '', err: BUILTIN_NOT_CONFIGURED },
    { name: 'a service that fails, no shared key', apiUrl: 'http://127.0.0.1:9/service', err: 'API key is required' },
  ])('an empty shared key: $name', async ({ apiUrl, err }) => {
    w.fake.config.apiUrl = apiUrl;
    w.fake.config.builtinKey = '';
    w.fake.http = () => ({ status: 503, headers: {}, body: '' });
    expect((await settle(translator().translateText({ text: 'x', sourceLang: 'auto', targetLang: 'en', apiKey: 'user-key-ignored', provider: 'builtin', model: '' }))).err).toBe(err);
  });
});

type Step = HttpResponse | 'timeout' | 'connect';
const status = (s: number, headers: Record<string, string> = {}, body = ''): HttpResponse => ({ status: s, headers, body });

describe('retry policy and failure messages', () => {
  beforeEach(() => {
    vi.spyOn(Math, 'random').mockReturnValue(0); // no jitter: waits of 500 ms, then 1000 ms
  });

  const cases: { name: string; provider?: ProviderId; steps: Step[]; err?: string; gaps: number[] }[] = [
    { name: '401', steps: [status(401, {}, '{"error":{"message":"bad key"}}')], err: 'Invalid API key', gaps: [] },
    { name: '429 x3, retry-after 2 s', steps: Array(3).fill(status(429, { 'retry-after': '2' })), err: 'Rate limit exceeded. Please try again later.', gaps: [2000, 2000] },
    { name: '429 x3, retry-after 90 s ignored', steps: Array(3).fill(status(429, { 'retry-after': '90' })), err: 'Rate limit exceeded. Please try again later.', gaps: [500, 1000] },
    { name: 'retry-after-ms wins', steps: [status(429, { 'retry-after-ms': '1500', 'retry-after': '5' }), chatAnswer('ok')], gaps: [1500] },
    { name: 'retry-after as an HTTP date', steps: [status(503, { 'retry-after': new Date(Date.parse('2026-01-01T00:00:03Z')).toUTCString() }), chatAnswer('ok')], gaps: [3000] },
    { name: '500 x3 for gemini', provider: 'gemini', steps: Array(3).fill(status(500)), err: 'Google Gemini server error. Please try again.', gaps: [500, 1000] },
    { name: '502 x3 with body', steps: Array(3).fill(status(502, {}, '{"error":{"message":"Upstream down"}}')), err: 'API error: 502 Upstream down', gaps: [500, 1000] },
    { name: '502 x3 without body', steps: Array(3).fill(status(502)), err: 'API error: 502 status code (no body)', gaps: [500, 1000] },
    { name: 'error object without message', steps: [status(400, {}, '{"error":{"code":"bad_model"}}')], err: 'API error: 400 {"code":"bad_model"}', gaps: [] },
    { name: 'body not JSON', steps: [status(404, {}, 'Not Found')], err: 'API error: 404 Not Found', gaps: [] },
    { name: 'x-should-retry true on 400', steps: Array(3).fill(status(400, { 'x-should-retry': 'true' })), err: 'API error: 400 status code (no body)', gaps: [500, 1000] },
    { name: 'x-should-retry false on 503', steps: [status(503, { 'x-should-retry': 'false' })], err: 'API error: 503 status code (no body)', gaps: [] },
    { name: 'time-out x3', steps: ['timeout', 'timeout', 'timeout'], err: 'The provider did not answer within 30 s', gaps: [500, 1000] },
    { name: 'connection failure x3', steps: ['connect', 'connect', 'connect'], err: 'API error: Connection error.', gaps: [500, 1000] },
    { name: 'recovers on the third attempt', steps: ['connect', status(500), chatAnswer(' fine ')], gaps: [500, 1000] },
  ];

  it.each(cases)('$name', async ({ provider = 'openai', steps, err, gaps }) => {
    let n = 0;
    w.fake.http = () => {
      const step = steps[n++];
      if (step === 'timeout') throw new HostError('Operation timed out', 'timeout');
      if (step === 'connect') throw new HostError('Could not connect', 'connect');
      return step;
    };
    const out = await settle(translator().translateText({ text: 'x', sourceLang: 'auto', targetLang: 'en', apiKey: 'k', provider, model: '' }));
    if (err) expect(out.err).toBe(err);
    else expect(out.ok?.translatedText).toBeTruthy();

    const at = w.fake.callsOf('http.request').map((c) => c.at);
    expect(at).toHaveLength(steps.length);
    expect(at.slice(1).map((t, i) => t - at[i])).toEqual(gaps);
  });

  it('backoff jitter stays between 0.75 and 1 of the base', async () => {
    vi.spyOn(Math, 'random').mockReturnValue(0.999);
    w.fake.http = () => status(500);
    await settle(translator().translateText({ text: 'x', sourceLang: 'auto', targetLang: 'en', apiKey: 'k', provider: 'openai', model: '' }));
    const at = w.fake.callsOf('http.request').map((c) => c.at);
    // random 0.999 → factor 0.75: about 375 ms, then 750 ms
    expect(at.slice(1).map((t, i) => Math.round((t - at[i]) / 5) * 5)).toEqual([375, 750]);
  });
});

describe('cancellation', () => {
  it.each([
    { kind: 'translation', run: (s: AbortSignal) => translator().translateText({ text: 'x', sourceLang: 'auto', targetLang: 'en', apiKey: 'k', provider: 'openai', model: '', signal: s }), err: 'Translation cancelled' },
    { kind: 'enhancement', run: (s: AbortSignal) => translator().enhanceText({ text: 'x', targetLang: 'en', apiKey: 'k', provider: 'openai', model: '', signal: s }), err: 'Enhancement cancelled' },
  ])('aborting while the $kind answer is awaited', async ({ run, err }) => {
    // the network answers only after the cancel: the answer is not used
    w.fake.http = (req) => req.cancelled.then(() => chatAnswer('too late'));
    const c = new AbortController();
    const out = run(c.signal).then(
      (ok) => ({ ok, err: undefined }),
      (e: Error) => ({ err: e.message }),
    );
    await vi.advanceTimersByTimeAsync(5000);
    c.abort();
    await vi.advanceTimersByTimeAsync(0);
    expect((await out).err).toBe(err);
    expect(w.fake.callsOf('http.cancel')).toHaveLength(1);
    expect(requests()).toHaveLength(1);
  });

  // A retry-after of up to 59 s used to keep the flow waiting after Cancel.
  it.each<{ name: string; headers: Record<string, string> }>([
    { name: 'a long retry-after', headers: { 'retry-after': '59' } },
    { name: 'a computed backoff', headers: {} },
  ])('aborting during a wait after $name ends it at once, with no further attempt', async ({ headers }) => {
    w.fake.http = () => status(429, headers);
    const c = new AbortController();
    let done: string | undefined;
    const p = translator().translateText({ text: 'x', sourceLang: 'auto', targetLang: 'en', apiKey: 'k', provider: 'openai', model: '', signal: c.signal }).catch((e: Error) => (done = e.message));
    await vi.advanceTimersByTimeAsync(100);
    expect(done).toBeUndefined();
    c.abort();
    await vi.advanceTimersByTimeAsync(0);
    await p;
    expect(done).toBe('Translation cancelled');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(requests()).toHaveLength(1);
  });
});

describe('bounds of every request', () => {
  const never = () => new Promise<HttpResponse>(() => undefined);
  const run = (provider: ProviderId = 'builtin') =>
    translator()
      .translateText({ text: 'hello', sourceLang: 'en', targetLang: 'de', apiKey: 'k', provider, model: '' })
      .then(
        (ok) => ({ ok, err: undefined as string | undefined }),
        (e: Error) => ({ ok: undefined, err: e.message }),
      );
  /** Each request: its last path part, when it went out (from the first), its time-out. */
  const times = () => {
    const calls = w.fake.callsOf('http.request');
    return calls.map((c) => [String(c.args.url).split('/').pop(), c.at - calls[0].at, c.args.timeoutMs]);
  };

  beforeEach(() => {
    vi.spyOn(Math, 'random').mockReturnValue(0);
  });

  it('a service that never answers: the built-in provider falls back after the bound', async () => {
    // The service request used to go out with no time-out at all: the flow never ended.
    w.fake.http = (req) => (req.url.endsWith('/translate') ? never() : chatAnswer('Hallo'));
    const out = run();
    await vi.advanceTimersByTimeAsync(30_000);
    expect((await out).ok?.translatedText).toBe('Hallo');
    expect(times()).toEqual([
      ['translate', 0, 30000],
      ['completions', 30_000, 30000],
    ]);
    expect(w.lines()).toEqual(['[Server] Error, falling back: The service did not answer within 30 s']);
  });

  it.each([
    { name: 'default', config: undefined, bound: 30_000, err: 'The provider did not answer within 30 s' },
    { name: 'from the configuration', config: 5_000, bound: 5_000, err: 'The provider did not answer within 5 s' },
    { name: 'zero is not "no bound"', config: 0, bound: 30_000, err: 'The provider did not answer within 30 s' },
  ])('a provider that never answers ($name): three bounded attempts, then a clear message', async ({ config, bound, err }) => {
    if (config === undefined) delete w.fake.config.requestTimeoutMs;
    else w.fake.config.requestTimeoutMs = config;
    w.fake.http = never;
    const out = run('openai');
    await vi.advanceTimersByTimeAsync(3 * bound + 1500);
    expect((await out).err).toBe(err);
    expect(times()).toEqual([
      ['completions', 0, bound],
      ['completions', bound + 500, bound],
      ['completions', 2 * bound + 1500, bound],
    ]);
  });

  it('a host that lets a transfer run on: the page ends it shortly after the bound and cancels it', async () => {
    w.fake.httpHonoursTimeouts = false;
    w.fake.httpHonoursCancel = false;
    let answers = 0;
    // Every attempt answers, but far too late; no late answer may be taken.
    w.fake.http = () => new Promise((r) => setTimeout(() => r(chatAnswer(`late ${++answers}`)), 100_000));
    const out = run('openai');
    await vi.advanceTimersByTimeAsync(3 * 32_000 + 1500);
    expect((await out).err).toBe('The provider did not answer within 30 s');
    expect(w.fake.callsOf('http.cancel')).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(200_000);
    expect(answers).toBe(3);
    expect(requests()).toHaveLength(3);
  });
});

describe('error texts from provider bodies', () => {
  const USER_KEY = 'sk-user-0123456789abcdef';
  const OTHER_KEY = 'AIza-other-provider-key-42';
  const html = `<!DOCTYPE html><html><head><style>body{color:red}</style><script>var k="x"</script></head><body>\n<h1>Bad   Gateway</h1>\n${'<p>filler text</p>\n'.repeat(12_000)}</body></html>`;

  it.each([
    { name: 'JSON error.message', body: '{"error":{"message":"model not found","type":"invalid_request_error"}}', text: 'API error: 404 model not found' },
    { name: 'JSON error as a text', body: '{"error":"model not found"}', text: 'API error: 404 model not found' },
    { name: 'JSON message at the top', body: '{"message":"quota exceeded","code":7}', text: 'API error: 404 quota exceeded' },
    { name: 'JSON without a message', body: '{"detail":"no route"}', text: 'API error: 404 {"detail":"no route"}' },
    {
      name: 'an echoed Authorization header',
      body: `{"error":{"message":"Malformed header: Authorization: Bearer ${USER_KEY}"}}`,
      text: 'API error: 404 Malformed header: Authorization: Bearer ***',
    },
    { name: 'the key alone, in plain text', body: `key ${USER_KEY} is not valid here`, text: 'API error: 404 key *** is not valid here' },
    { name: 'another provider\'s key', body: `{"error":"mixed up ${OTHER_KEY}"}`, text: 'API error: 404 mixed up ***' },
  ])('$name', async ({ body, text }) => {
    w.engine.state.setState((s) => ({ apiKeys: { ...s.apiKeys, gemini: OTHER_KEY } }));
    w.fake.http = () => status(404, {}, body);
    const out = await settle(translator().translateText({ text: 'x', sourceLang: 'auto', targetLang: 'en', apiKey: USER_KEY, provider: 'openai', model: '' }));
    expect(out.err).toBe(text);
  });

  it('a 200 KB HTML page becomes the status and a short one-line excerpt', async () => {
    w.fake.http = () => status(404, { 'content-type': 'text/html' }, html);
    const { err } = await settle(translator().translateText({ text: 'x', sourceLang: 'auto', targetLang: 'en', apiKey: USER_KEY, provider: 'openai', model: '' }));
    expect(err).toMatch(/^API error: 404 Bad Gateway filler text filler text /);
    expect(err).not.toMatch(/[<>\n]|color:red|var k/);
    expect(Array.from(err!.slice('API error: 404 '.length))).toHaveLength(200);
    expect(err!.endsWith('…')).toBe(true);
  });
});
