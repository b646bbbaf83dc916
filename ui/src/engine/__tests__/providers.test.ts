import { beforeEach, describe, expect, it } from 'vitest';
import { freshWorld, type World } from '../../testing/world';
import { apiRootOf, keyPageOf, OWN_KEY_PROVIDER_IDS, PROVIDER_IDS } from '../providers';

let w: World;
beforeEach(() => {
  w = freshWorld();
});

const three = [
  { id: 'a', name: 'A', provider: 'groq' },
  { id: 'b', name: 'B', provider: 'groq' },
  { id: 'c', name: 'C', provider: 'openrouter' },
];

describe('fetchServerModels', () => {
  it.each([
    { name: 'offered models', status: 200, body: { fallbackEnabled: true, models: three }, available: true, logged: false },
    { name: 'fallback disabled', status: 200, body: { fallbackEnabled: false, models: three }, available: false, logged: false },
    { name: 'empty model list', status: 200, body: { fallbackEnabled: true, models: [] }, available: false, logged: false },
    { name: 'service error status', status: 503, body: { error: 'down' }, available: false, logged: false },
    { name: 'models missing', status: 200, body: { fallbackEnabled: true }, available: false, logged: true },
    { name: 'not JSON', status: 200, body: '<html>', available: false, logged: true },
  ])('$name', async ({ status, body, available, logged }) => {
    w.fake.http = () => ({ status, headers: {}, body: typeof body === 'string' ? body : JSON.stringify(body) });
    await w.engine.fetchServerModels();

    const [req] = w.fake.callsOf('http.request');
    expect(req.args).toMatchObject({
      method: 'GET',
      url: 'http://127.0.0.1:9/service/translate/status',
      headers: { 'Content-Type': 'application/json' },
      body: null,
      timeoutMs: 0,
    });
    expect(w.engine.serverModels.getState()).toEqual({ models: available ? three : [], available });
    expect(w.lines().includes('[ServerModels] Server not available')).toBe(logged);
  });

  it('sends nothing when no service address is configured', async () => {
    w.fake.config.apiUrl = '';
    await w.engine.fetchServerModels();
    expect(w.fake.callsOf('http.request')).toHaveLength(0);
    expect(w.lines()).toEqual(['[ServerModels] Server not available']);
  });

  it('a connection failure is logged and leaves the list unavailable', async () => {
    w.fake.http = () => {
      throw new Error('connect refused');
    };
    await w.engine.fetchServerModels();
    expect(w.engine.serverModels.getState().available).toBe(false);
    expect(w.lines()).toEqual(['[ServerModels] Server not available']);
  });
});

// The shipped host's configuration names no provider: the catalog's defaults
// apply; a configuration file overrides them one provider at a time.
describe('a provider\'s root and key page', () => {
  it.each([
    { name: 'none configured', apiRoots: {}, keyPages: {}, root: 'https://api.openai.com/v1', page: 'https://platform.openai.com/api-keys' },
    {
      name: 'configured',
      apiRoots: { openai: 'http://127.0.0.1:9/v1' },
      keyPages: { openai: 'http://127.0.0.1:9/keys' },
      root: 'http://127.0.0.1:9/v1',
      page: 'http://127.0.0.1:9/keys',
    },
    { name: 'another provider configured', apiRoots: { groq: 'http://g' }, keyPages: { groq: 'http://g/k' }, root: 'https://api.openai.com/v1', page: 'https://platform.openai.com/api-keys' },
  ])('$name', ({ apiRoots, keyPages, root, page }) => {
    expect(apiRootOf({ apiRoots }, 'openai')).toBe(root);
    expect(keyPageOf({ keyPages }, 'openai')).toBe(page);
  });

  it('every online provider but the custom one has a root; the custom one has no key page', () => {
    for (const id of PROVIDER_IDS) if (id !== 'custom' && id !== 'offline') expect(apiRootOf({ apiRoots: {} }, id), id).toMatch(/^https:\/\/[^/]+\/.*[^/]$/);
    expect(keyPageOf({ keyPages: { custom: 'http://x' } as never }, 'custom')).toBeUndefined();
    expect(OWN_KEY_PROVIDER_IDS).toEqual(['openai', 'openrouter', 'groq', 'gemini']);
  });
});
