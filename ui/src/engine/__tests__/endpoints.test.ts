import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HostError } from '../../host/bridge';
import type { HttpResponse } from '../../host/contract';
import type { FakeHttpRequest } from '../../testing/fakeHost';
import { chatAnswer, freshWorld, type World } from '../../testing/world';
import { baseUrlProblem, checkEndpoint, fetchModelList, keyExposed, PROBE_TIMEOUT_MS } from '../endpoints';
import { MAX_KEPT_MODELS, matchModels, MODEL_LIST_MAX_AGE_MS } from '../modelLists';
import { LanguageList, languageName } from '../providers';

let w: World;
beforeEach(() => {
  w = freshWorld();
  vi.useFakeTimers({ now: 0 });
});
afterEach(() => {
  vi.useRealTimers();
});

const json = (body: unknown, status = 200): HttpResponse => ({ status, headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
const requests = () => w.fake.callsOf('http.request').map((c) => c.args as unknown as FakeHttpRequest);
async function run<T>(p: Promise<T>): Promise<T> {
  await vi.runAllTimersAsync();
  return p;
}

describe('base URLs', () => {
  it.each([
    { url: 'http://localhost:11434/v1', problem: null, exposed: false },
    { url: 'http://127.0.0.5:8080/v1/', problem: null, exposed: false },
    { url: 'http://[::1]:1234/v1', problem: null, exposed: false },
    { url: 'https://llm.example.org/v1', problem: null, exposed: false },
    // a key over plain http to another machine must be warned about
    { url: 'http://192.168.1.20:11434/v1', problem: null, exposed: true },
    { url: 'http://localhost.example.org/v1', problem: null, exposed: true },
    { url: 'ftp://files.example.org/v1', problem: '"ftp://files.example.org/v1" is not an http:// or https:// address', exposed: false },
    { url: 'localhost:11434', problem: '"localhost:11434" is not an http:// or https:// address', exposed: false },
    { url: 'not a url', problem: expect.stringContaining('"not a url" is not an address'), exposed: false },
  ])('$url', ({ url, problem, exposed }) => {
    expect(baseUrlProblem(url)).toEqual(problem);
    expect(keyExposed(url, 'sk-123')).toBe(exposed);
    expect(keyExposed(url, '')).toBe(false);
  });
});

describe('model lists from /models', () => {
  const BASE = 'http://127.0.0.1:9/custom/v1';

  it('keeps the chat models, in order, where the provider marks them', async () => {
    w.fake.http = () =>
      json({
        object: 'list',
        data: [
          { id: 'llama3.2:3b', object: 'model' },
          { id: 'nomic-embed-text', type: 'embeddings' },
          { id: 'models/gemini-2.0-flash', display_name: 'Gemini 2.0 Flash' },
          { id: 'whisper-large-v3', active: false },
          { id: 'flux', architecture: { output_modalities: ['image'] } },
          { id: 'qwen/qwen3:free', architecture: { output_modalities: ['text'] } },
          { id: 'llama3.2:3b' },
        ],
      });
    const list = await run(fetchModelList(w.engine.services, `${BASE}/`, 'sk-x'));
    expect(list).toEqual({
      ok: true,
      models: [
        { id: 'llama3.2:3b', name: 'llama3.2:3b' },
        { id: 'gemini-2.0-flash', name: 'Gemini 2.0 Flash' },
        { id: 'qwen/qwen3:free', name: 'qwen/qwen3:free' },
      ],
    });
    expect(requests()[0]).toMatchObject({ method: 'GET', url: `${BASE}/models`, headers: { Authorization: 'Bearer sk-x' } });
  });

  // Each message names the address and what came back.
  it.each([
    {
      name: 'an HTML page',
      answer: { status: 200, headers: { 'content-type': 'text/html' }, body: '<!doctype html><html><head><title>Open WebUI</title></head></html>' },
      message: `${BASE}/models answered with a web page (status 200, "Open WebUI"), not an OpenAI-compatible API. Does the base URL end in its API path (often /v1)?`,
    },
    {
      name: 'JSON of another shape',
      answer: json({ status: 'ok', version: '0.5' }),
      message: `${BASE}/models answered JSON that is not a model list (status 200): {"status":"ok","version":"0.5"}`,
    },
    {
      name: 'an error status',
      answer: json({ error: 'no such route' }, 500),
      message: `${BASE}/models answered status 500: {"error":"no such route"}`,
    },
    {
      // a model list may take the host's whole bound
      name: 'an answer over 8 MB',
      answer: json({ data: [{ id: 'x'.repeat(8 * 1024 * 1024) }] }),
      message: `The answer from ${BASE}/models is larger than 8 MB and was refused`,
    },
    {
      name: 'an answer the host ended as too large',
      answer: () => {
        throw new HostError('The answer is larger than 8 MB', 'too_large');
      },
      message: `The answer from ${BASE}/models is larger than 8 MB and was refused`,
    },
  ])('$name', async ({ answer, message }) => {
    w.fake.http = typeof answer === 'function' ? answer : () => answer;
    expect(await run(fetchModelList(w.engine.services, BASE, null))).toMatchObject({ ok: false, message });
  });

  it('an address where nothing answers, and one that is not http, are said so', async () => {
    w.fake.http = () => {
      throw new HostError('Connection refused', 'connect');
    };
    expect(await run(fetchModelList(w.engine.services, BASE, null))).toEqual({
      ok: false,
      message: `Could not reach ${BASE}/models: nothing answers there (Connection refused)`,
    });
    expect(await run(fetchModelList(w.engine.services, 'file:///etc', null))).toEqual({ ok: false, message: '"file:///etc" is not an http:// or https:// address' });
    expect(requests()).toHaveLength(1);
  });

  it('are kept a day per provider and root, then fetched again; a failure keeps the kept list', async () => {
    let models = ['m1', 'm2'];
    w.fake.http = () => json({ data: models.map((id) => ({ id })) });
    const { modelLists } = w.engine;
    expect((await run(modelLists.refresh('groq', 'http://127.0.0.1:9/groq/openai/v1', 'gsk')))?.map((m) => m.id)).toEqual(['m1', 'm2']);
    // in their own file: settings saves do not rewrite them
    expect(w.fake.storeFiles.get('models.json')?.modelLists).toMatchObject({ groq: { root: 'http://127.0.0.1:9/groq/openai/v1', fetchedAt: 0 } });
    expect(w.fake.storeFiles.get('settings.json')).toBeUndefined();

    models = ['m3'];
    await vi.advanceTimersByTimeAsync(MODEL_LIST_MAX_AGE_MS - 1);
    expect((await run(modelLists.refresh('groq', 'http://127.0.0.1:9/groq/openai/v1', 'gsk')))?.map((m) => m.id)).toEqual(['m1', 'm2']);
    expect(requests()).toHaveLength(1);
    // another provider is another list
    await run(modelLists.refresh('openai', 'http://127.0.0.1:9/openai/v1', 'sk'));
    expect(requests()).toHaveLength(2);

    await vi.advanceTimersByTimeAsync(1);
    expect((await run(modelLists.refresh('groq', 'http://127.0.0.1:9/groq/openai/v1', 'gsk')))?.map((m) => m.id)).toEqual(['m3']);
    w.fake.http = () => ({ status: 503, headers: {}, body: '' });
    expect((await run(modelLists.refresh('groq', 'http://127.0.0.1:9/groq/openai/v1', 'gsk', true)))?.map((m) => m.id)).toEqual(['m3']);
  });
});

describe('long model lists', () => {
  const names = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `vendor/model-${i}` }));

  it(`keep the first ${MAX_KEPT_MODELS} of 100,000 names with the count; a search costs only what it shows`, async () => {
    w.fake.http = () => json({ data: names(100_000) });
    const kept = await run(w.engine.modelLists.refresh('openrouter', 'http://127.0.0.1:9/openrouter/api/v1', 'sk-or'));
    expect(kept).toHaveLength(MAX_KEPT_MODELS);
    expect(w.engine.modelLists.store.getState().openrouter).toMatchObject({ total: 100_000 });
    expect((w.fake.storeFiles.get('models.json')?.modelLists as { openrouter: { models: unknown[] } }).openrouter.models).toHaveLength(MAX_KEPT_MODELS);
    expect(w.lines()).toContain(`[Models] openrouter lists 100000 models; the first ${MAX_KEPT_MODELS} are kept`);

    const many = names(100_000).map((m) => ({ ...m, name: m.id }));
    expect(matchModels(many, '', 100)).toHaveLength(100);
    expect(matchModels(many, 'MODEL-9999', 100).map((m) => m.id)).toEqual(['vendor/model-9999', ...Array.from({ length: 10 }, (_, i) => `vendor/model-9999${i}`)]);
  });

  it('move out of settings.json once, as the settings load, the rest of the settings staying', async () => {
    const list = { root: 'http://127.0.0.1:9/groq/openai/v1', fetchedAt: 0, models: [{ id: 'm1', name: 'm1' }] };
    w.fake.storeFiles.set('settings.json', { settings: { provider: 'groq' }, modelLists: { groq: list } });
    await run(w.engine.settings.load());
    await run(w.engine.settings.whenLoaded());
    expect(w.fake.storeFiles.get('models.json')?.modelLists).toEqual({ groq: { ...list, total: 1 } });
    expect(w.fake.storeFiles.get('settings.json')).toMatchObject({ settings: { provider: 'groq' }, modelLists: null });
    expect(w.lines()).toContain('[Models] Model lists moved from settings.json to models.json');
    // the moved list serves without a request
    expect((await run(w.engine.modelLists.refresh('groq', list.root, 'gsk')))?.map((m) => m.id)).toEqual(['m1']);
    expect(w.fake.callsOf('http.request')).toHaveLength(0);
  });
});

describe('the custom provider key test', () => {
  const BASE = 'http://127.0.0.1:9/llama/v1';

  it('uses the model list, or one token of an answer where there is none', async () => {
    w.fake.http = () => json({ data: [{ id: 'a' }, { id: 'b' }] });
    expect(await run(checkEndpoint(w.engine.services, BASE, '', ''))).toMatchObject({ ok: true, message: 'Connected: 2 models' });

    w.fake.http = (req) => (req.method === 'GET' ? { status: 404, headers: {}, body: 'Not Found' } : chatAnswer('H'));
    expect(await run(checkEndpoint(w.engine.services, BASE, 'key-1234567890', 'local-model'))).toMatchObject({ ok: true });
    const post = requests().at(-1)!;
    expect(post).toMatchObject({ method: 'POST', url: `${BASE}/chat/completions`, headers: { Authorization: 'Bearer key-1234567890' } });
    expect(JSON.parse(post.body!)).toEqual({ model: 'local-model', messages: [{ role: 'user', content: 'Hi' }], max_tokens: 1 });
  });

  it.each([
    { name: 'a refused key', answer: json({ error: { message: 'bad key' } }, 401), message: `${BASE} refused the key (status 401)` },
    {
      name: 'a completion that is a web page',
      models: 404,
      answer: { status: 200, headers: {}, body: '<html><body>hello</body></html>' },
      message: `${BASE}/chat/completions answered with a web page (status 200), not an OpenAI-compatible API. Does the base URL end in its API path (often /v1)?`,
    },
  ])('$name', async ({ answer, models, message }) => {
    w.fake.http = (req) => (models && req.method === 'GET' ? { status: models, headers: {}, body: '' } : answer);
    expect(await run(checkEndpoint(w.engine.services, BASE, 'k', 'm'))).toEqual({ ok: false, message });
  });
});

describe('the provider of a fresh install', () => {
  const OLLAMA = 'http://localhost:11434/v1/models';

  /** Local servers: which of the usual addresses answer, with which models. */
  function localServers(up: Record<string, string[]>) {
    w.fake.http = (req) => {
      const models = up[req.url];
      if (!models) throw new HostError('Connection refused', 'connect');
      return json({ data: models.map((id) => ({ id })) });
    };
  }
  const load = () => run(w.engine.settings.load());

  it('takes a local server found on its usual address when the built-in one is not set up', async () => {
    w.fake.config.apiUrl = '';
    w.fake.config.builtinKey = '';
    localServers({ [OLLAMA]: ['llama3.2:3b', 'qwen2.5:7b'] });
    await load();
    expect(w.state()).toMatchObject({ provider: 'custom', model: 'llama3.2:3b', customBaseUrl: 'http://localhost:11434/v1', customName: 'Ollama' });
    // loopback only, briefly, all three usual addresses
    expect(requests().map((r) => [r.url, r.timeoutMs])).toEqual([
      [OLLAMA, PROBE_TIMEOUT_MS],
      ['http://localhost:1234/v1/models', PROBE_TIMEOUT_MS],
      ['http://localhost:8080/v1/models', PROBE_TIMEOUT_MS],
    ]);
    expect(w.engine.localServers.getState().found.map((f) => f.preset.name)).toEqual(['Ollama']);
  });

  it.each([
    { name: 'built-in set up', apiUrl: 'http://127.0.0.1:9/service', stored: undefined, provider: 'builtin', probes: 0 },
    { name: 'nothing answers', apiUrl: '', stored: undefined, provider: 'builtin', probes: 3 },
    { name: 'a stored choice', apiUrl: '', stored: { provider: 'builtin' }, provider: 'builtin', probes: 0 },
    { name: 'a stored provider', apiUrl: '', stored: { provider: 'groq', targetLang: 'de' }, provider: 'groq', probes: 0 },
  ])('$name: $provider', async ({ apiUrl, stored, provider, probes }) => {
    w.fake.config.apiUrl = apiUrl;
    w.fake.config.builtinKey = '';
    if (stored) w.fake.storeFiles.set('settings.json', { settings: stored });
    localServers(probes === 3 ? {} : { [OLLAMA]: ['llama3.2:3b'] });
    await load();
    expect(w.state().provider).toBe(provider);
    expect(requests()).toHaveLength(probes);
  });
});

describe('languages', () => {
  it('offers at least forty targets, the first eleven in their old order, each named', () => {
    const targets = LanguageList.filter((l) => l.code !== 'auto');
    expect(targets.length).toBeGreaterThanOrEqual(40);
    expect(targets.slice(0, 11).map((l) => l.code)).toEqual(['id', 'en', 'zh', 'ja', 'ko', 'es', 'fr', 'de', 'ru', 'ar', 'pt']);
    expect(new Set(LanguageList.map((l) => l.code)).size).toBe(LanguageList.length);
    expect(languageName('uk')).toBe('Ukrainian');
    expect(languageName('xx')).toBe('xx');
  });
});
