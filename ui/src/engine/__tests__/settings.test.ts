import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HostError } from '../../host/bridge';
import { KEYRING_LOCKED_NOTICE, KEYRING_NOTICE } from '../keys';
import type { AppState } from '../state';
import { KEYRING_LIMIT_MS } from '../../testing/fakeHost';
import { chatAnswer, freshWorld, type World } from '../../testing/world';

let w: World;
const loadSettings = () => w.engine.settings.load();
const saveSettings = () => w.engine.settings.save();
const whenSettingsLoaded = () => w.engine.settings.whenLoaded();
beforeEach(() => {
  w = freshWorld();
});

const SECRETS = ['sk-file-openai', 'gsk-file-groq', 'sk-legacy', 'cred-gemini', 'cred-openai'];

function noSecretIn(lines: string[]) {
  for (const line of lines) for (const secret of SECRETS) expect(line).not.toContain(secret);
}

describe('loadSettings', () => {
  const cases: {
    name: string;
    record?: unknown;
    failOpen?: boolean;
    keyring?: Record<string, string>;
    expected: Partial<AppState>;
    logged: string[];
  }[] = [
    {
      name: 'saved provider and model with two file-held keys',
      record: {
        provider: 'openai',
        model: 'gpt-4o',
        apiKeys: { builtin: null, openai: 'sk-file-openai', openrouter: '', groq: 'gsk-file-groq', gemini: null },
      },
      keyring: { openai: 'cred-openai', gemini: 'cred-gemini' },
      expected: {
        provider: 'openai',
        model: 'gpt-4o',
        // file keys win over the keyring; the others still come from it
        apiKeys: { builtin: null, openai: 'sk-file-openai', openrouter: null, groq: 'gsk-file-groq', gemini: 'cred-gemini', custom: null, offline: null },
      },
      logged: ['[Settings] Loading API keys per provider'],
    },
    {
      name: 'legacy key with a provider',
      record: { provider: 'openai', apiKey: 'sk-legacy' },
      expected: { provider: 'openai', model: 'gpt-4o-mini', apiKeys: { builtin: null, openai: 'sk-legacy', openrouter: null, groq: null, gemini: null, custom: null, offline: null } },
      logged: ['[Settings] Setting legacy API key'],
    },
    {
      name: 'legacy key without a provider',
      record: { apiKey: 'sk-legacy', targetLang: 'ja' },
      expected: { provider: 'builtin', targetLang: 'ja', apiKeys: { builtin: 'sk-legacy', openai: null, openrouter: null, groq: null, gemini: null, custom: null, offline: null } },
      logged: ['[Settings] Setting legacy API key'],
    },
    {
      name: 'empty texts keep defaults, present switches apply',
      record: { sourceLang: '', shortcut: '', soundEnabled: false, autoStart: null, enhanceEnabled: true, enhanceShortcut: 'Alt+E' },
      expected: { sourceLang: 'auto', shortcut: 'CommandOrControl+Alt+T', soundEnabled: false, loadingEnabled: true, enhanceEnabled: true, enhanceShortcut: 'Alt+E' },
      logged: [],
    },
    {
      name: 'absent soundEnabled keeps sound on',
      record: { loadingEnabled: false },
      expected: { soundEnabled: true, loadingEnabled: false },
      logged: [],
    },
    {
      name: 'the clipboard restore is on unless turned off',
      record: { restoreClipboard: false },
      expected: { restoreClipboard: false, soundEnabled: true },
      logged: [],
    },
    {
      // Only the provider (and its model) fall back; the rest of the record applies.
      name: 'provider not in the catalog',
      record: { provider: 'nonesuch', model: 'm1', targetLang: 'de', apiKeys: { openai: 'sk-file-openai' } },
      keyring: { gemini: 'cred-gemini' },
      expected: { provider: 'builtin', model: 'llama-3.3-70b-versatile', targetLang: 'de', apiKeys: { builtin: null, openai: 'sk-file-openai', openrouter: null, groq: null, gemini: 'cred-gemini', custom: null, offline: null } },
      logged: ['[Settings] Ignored "provider" (Unknown provider: nonesuch); the default stays', '[Settings] Ignored "model" (its provider was ignored); the default stays'],
    },
    {
      name: 'nothing stored',
      keyring: { openai: 'cred-openai' },
      expected: { provider: 'builtin', apiKeys: { builtin: null, openai: 'cred-openai', openrouter: null, groq: null, gemini: null, custom: null, offline: null } },
      logged: ['[Settings] Loaded: null', '[Settings] No saved settings found'],
    },
    {
      name: 'unreadable store',
      failOpen: true,
      keyring: { openai: 'cred-openai' },
      expected: { provider: 'builtin', apiKeys: { builtin: null, openai: 'cred-openai', openrouter: null, groq: null, gemini: null, custom: null, offline: null } },
      logged: ['Failed to load settings: Store file is damaged', '[Settings] No saved settings found'],
    },
  ];

  it.each(cases)('$name', async (c) => {
    if (c.record !== undefined) w.fake.storeFiles.set('settings.json', { settings: c.record });
    for (const [k, v] of Object.entries(c.keyring ?? {})) w.fake.credentials.set(k, v);
    if (c.failOpen)
      w.fake.handlers.set('store.open', () => {
        throw new HostError('Store file is damaged');
      });

    await loadSettings();

    expect(w.state()).toMatchObject(c.expected);
    expect(w.lines()[0]).toBe('[Settings] Loading settings from storage...');
    for (const line of c.logged) expect(w.lines()).toContain(line);
    noSecretIn(w.lines());
  });

  it('moves file-held keys to the credential store and drops them from the next save', async () => {
    w.fake.storeFiles.set('settings.json', {
      settings: { provider: 'groq', apiKeys: { openai: 'sk-file-openai', groq: 'gsk-file-groq' }, apiKey: 'sk-legacy' },
    });
    await loadSettings();
    expect(Object.fromEntries(w.fake.credentials)).toEqual({ openai: 'sk-file-openai', groq: 'gsk-file-groq' });
    expect(w.lines()).toContain('[Settings] Loaded: {"provider":"groq","apiKeys":"***","apiKey":"***"}');

    await saveSettings();
    const saved = w.fake.storeFiles.get('settings.json')!.settings as Record<string, unknown>;
    expect(saved).not.toHaveProperty('apiKeys');
    expect(saved).not.toHaveProperty('apiKey');
    noSecretIn(w.lines());
  });
});

describe('saveSettings', () => {
  it('writes the record in member order and the keys to the credential store', async () => {
    w.fake.credentials.set('gemini', 'cred-gemini');
    await loadSettings();
    const s = w.state();
    s.setProvider('openai');
    s.setApiKey('cred-openai');
    w.engine.state.setState((st) => ({ apiKeys: { ...st.apiKeys, gemini: '' } }));
    s.setTargetLang('id');

    await saveSettings();

    const saved = w.fake.storeFiles.get('settings.json')!.settings as Record<string, unknown>;
    expect(Object.keys(saved)).toEqual([
      'provider', 'model', 'shortcut', 'popupShortcut', 'sourceLang', 'targetLang',
      'autoStart', 'enhanceEnabled', 'enhanceShortcut', 'soundEnabled', 'loadingEnabled',
      'customBaseUrl', 'customModel', 'customName', 'restoreClipboard',
      // members added later follow the older ones
      'actions', 'historyEnabled', 'historyMaxEntries', 'historyMaxDays', 'historyTerminals', 'historyPausedUntil',
      'screenAreaShortcut',
    ]);
    expect(saved).toMatchObject({ provider: 'openai', model: 'gpt-4o-mini', targetLang: 'id' });
    // an emptied key loses its entry
    expect(Object.fromEntries(w.fake.credentials)).toEqual({ openai: 'cred-openai' });
    const saving = w.lines().find((l) => l.startsWith('[Settings] Saving settings:'))!;
    expect(saving).toContain('"customName":"","restoreClipboard":true,"actions":"4 actions",');
    expect(saving).toContain('"historyPausedUntil":0,"screenAreaShortcut":"CommandOrControl+Alt+O","apiKeys":"***"}');
    expect(w.lines().at(-1)).toBe('[Settings] Saved successfully');
    noSecretIn(w.lines());
  });

  it('is held back until the initial load has finished', async () => {
    w.fake.storeFiles.set('settings.json', { settings: { provider: 'groq', model: 'mixtral-8x7b-32768' } });
    const saving = saveSettings();
    await Promise.resolve();
    expect(w.fake.callsOf('store.set')).toHaveLength(0);

    await loadSettings();
    await saving;
    await whenSettingsLoaded();
    expect(w.fake.storeFiles.get('settings.json')!.settings).toMatchObject({ provider: 'groq', model: 'mixtral-8x7b-32768' });
    const get = w.fake.calls.findIndex((c) => c.name === 'store.get');
    const set = w.fake.calls.findIndex((c) => c.name === 'store.set');
    expect(get).toBeLessThan(set);
  });

  it('still writes the record when the credential store fails, then fails with its error', async () => {
    await loadSettings();
    w.fake.handlers.set('credentials.set', () => {
      throw new HostError('No secret service available');
    });
    w.state().setProvider('openai');
    w.state().setApiKey('cred-openai');

    await expect(saveSettings()).rejects.toThrow('No secret service available');

    expect(w.fake.storeFiles.get('settings.json')!.settings).toMatchObject({ provider: 'openai' });
    expect(w.fake.storeFiles.get('settings.json')!.settings).not.toHaveProperty('apiKeys');
    expect(w.lines()).toContain('Failed to save settings: No secret service available');
    expect(w.lines()).not.toContain('[Settings] Saved successfully');
    noSecretIn(w.lines());
  });

  it('keeps file-held keys in the record until the credential store accepts them', async () => {
    w.fake.handlers.set('credentials.set', () => {
      throw new HostError('No secret service available');
    });
    w.fake.storeFiles.set('settings.json', { settings: { provider: 'openai', apiKey: 'sk-legacy' } });

    await loadSettings();
    expect(w.state().apiKeys.openai).toBe('sk-legacy');
    await expect(saveSettings()).rejects.toThrow('No secret service available');
    const kept = w.fake.storeFiles.get('settings.json')!.settings as Record<string, any>;
    expect(kept.provider).toBe('openai');
    expect(kept.apiKeys).toMatchObject({ openai: 'sk-legacy' });

    // the credential store works again: it takes the key, the file drops it
    w.fake.handlers.delete('credentials.set');
    await saveSettings();
    expect(w.fake.credentials.get('openai')).toBe('sk-legacy');
    expect(w.fake.storeFiles.get('settings.json')!.settings).not.toHaveProperty('apiKeys');
    noSecretIn(w.lines());
  });

  it('a failing store write fails the save and leaves the file alone', async () => {
    w.fake.storeFiles.set('settings.json', { settings: { provider: 'groq' } });
    await loadSettings();
    w.fake.handlers.set('store.save', () => {
      throw new HostError('Disk full');
    });
    w.state().setProvider('gemini');
    await expect(saveSettings()).rejects.toThrow('Disk full');
    expect(w.fake.storeFiles.get('settings.json')!.settings).toEqual({ provider: 'groq' });
    expect(w.lines()).toContain('Failed to save settings: Disk full');
  });
});

describe('a record with members the loader cannot take', () => {
  const stored = () => w.fake.storeFiles.get('settings.json')!.settings as Record<string, unknown>;

  // Each case: the record as found, then what the next save must write back.
  it.each([
    {
      name: 'a provider removed in a later version',
      record: { provider: 'removed-provider', model: 'old-model', shortcut: 'Alt+Q', popupShortcut: 'Alt+W', sourceLang: 'de', targetLang: 'ja', enhanceEnabled: true, soundEnabled: false, loadingEnabled: false },
      saved: { provider: 'builtin', model: 'llama-3.3-70b-versatile', shortcut: 'Alt+Q', popupShortcut: 'Alt+W', sourceLang: 'de', targetLang: 'ja', enhanceEnabled: true, soundEnabled: false, loadingEnabled: false },
      ignored: ['provider', 'model'],
    },
    {
      name: 'wrongly typed texts',
      record: { provider: 'groq', shortcut: 42, popupShortcut: 'Alt+P', sourceLang: ['de'], targetLang: 'fr', enhanceShortcut: {}, model: null },
      saved: { provider: 'groq', model: 'llama-3.3-70b-versatile', shortcut: 'CommandOrControl+Alt+T', popupShortcut: 'Alt+P', sourceLang: 'auto', targetLang: 'fr', enhanceShortcut: 'CommandOrControl+Alt+E' },
      ignored: ['model', 'shortcut', 'sourceLang', 'enhanceShortcut'],
    },
    {
      // Switches take any value, as they always have: a text is on, a zero off.
      name: 'switches of other types',
      record: { targetLang: 'id', soundEnabled: 'no', loadingEnabled: 0, autoStart: null },
      saved: { targetLang: 'id', soundEnabled: 'no', loadingEnabled: 0, autoStart: null },
      ignored: [],
    },
  ])('$name: the rest is kept, and the next save keeps it', async ({ record, saved, ignored }) => {
    w.fake.storeFiles.set('settings.json', { settings: record });
    await loadSettings();
    await saveSettings();
    expect(stored()).toMatchObject(saved);
    const lines = w.logs.filter((l) => l.text.startsWith('[Settings] Ignored'));
    expect(lines.map((l) => l.text.match(/"(.*?)"/)![1])).toEqual(ignored);
    expect(lines.every((l) => l.level === 'warn')).toBe(true);
    expect(w.lines().some((l) => l.startsWith('[Settings] Failed to load'))).toBe(false);
  });

  it('a wrongly typed apiKeys member leaves the legacy key and the keyring to work', async () => {
    w.fake.storeFiles.set('settings.json', { settings: { provider: 'openai', apiKeys: 'sk-file-openai', apiKey: 'sk-legacy' } });
    w.fake.credentials.set('gemini', 'cred-gemini');
    await loadSettings();
    expect(w.state().apiKeys).toMatchObject({ openai: 'sk-legacy', gemini: 'cred-gemini' });
    expect(w.lines()).toContain('[Settings] Ignored "apiKeys" (not an object); the default stays');
    noSecretIn(w.lines());
  });
});

describe('a key that could not be read', () => {
  const STORED = 'sk-stored-openai-key';
  afterEach(() => {
    vi.useRealTimers();
  });

  /** The fault: the keyring waits to be unlocked at start, past the host's limit. */
  async function startLocked() {
    vi.useFakeTimers({ now: 0 });
    w.fake.storeFiles.set('settings.json', { settings: { provider: 'openai' } });
    w.fake.credentials.set('openai', STORED);
    w.fake.credentials.set('groq', 'gsk-stored-groq');
    w.fake.keyring.state = 'locked';
    const loading = loadSettings();
    await vi.advanceTimersByTimeAsync(KEYRING_LIMIT_MS);
    await loading;
  }
  const writes = () => [...w.fake.callsOf('credentials.set'), ...w.fake.callsOf('credentials.delete')];

  it('is neither deleted nor overwritten by saves, and is read again once the keyring answers', async () => {
    await startLocked();
    // One read waited out the limit; the others were not tried one after another.
    expect(w.fake.callsOf('credentials.get')).toHaveLength(1);
    expect(w.state().apiKeys.openai).toBeNull();
    expect(w.state().provider).toBe('openai');

    // the auto-save at mount, and one after a change
    await saveSettings();
    w.state().setTargetLang('de');
    await saveSettings();
    expect(writes()).toEqual([]);
    expect(w.fake.storeFiles.get('settings.json')!.settings).toMatchObject({ provider: 'openai', targetLang: 'de' });

    w.fake.keyring.state = 'ok';
    const stop = w.engine.keys.watch();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(w.state().apiKeys).toMatchObject({ openai: STORED, groq: 'gsk-stored-groq' });
    expect(w.lines()).toContain('[Settings] API keys read from the credential store');
    await saveSettings();
    expect(writes()).toEqual([]);
    expect(Object.fromEntries(w.fake.credentials)).toEqual({ openai: STORED, groq: 'gsk-stored-groq' });
    stop();
    noSecretIn(w.lines());
    for (const line of w.lines()) expect(line).not.toContain(STORED);
  });

  it('a key the user types replaces it, and a later read does not undo that', async () => {
    await startLocked();
    w.state().setApiKey('sk-typed-by-user');
    w.fake.keyring.state = 'ok';
    await saveSettings();
    expect(w.fake.credentials.get('openai')).toBe('sk-typed-by-user');
    // the other unread keys stay untouched
    expect(w.fake.credentials.get('groq')).toBe('gsk-stored-groq');
    expect(w.fake.callsOf('credentials.delete')).toHaveLength(0);

    w.engine.keys.retryNow();
    await vi.advanceTimersByTimeAsync(0);
    expect(w.state().apiKeys).toMatchObject({ openai: 'sk-typed-by-user', groq: 'gsk-stored-groq' });
  });

  it('is read again after 5 s, 15 s, 60 s and then every 60 s, and at once when the window is shown', async () => {
    vi.useFakeTimers({ now: 0 });
    w.fake.keyring.state = 'unavailable';
    await loadSettings();
    const stop = w.engine.wiring.start();
    await vi.advanceTimersByTimeAsync(200_000);
    const at = () => w.fake.callsOf('credentials.get').map((c) => c.at);
    expect(at()).toEqual([0, 5_000, 20_000, 80_000, 140_000, 200_000]);

    w.page.show();
    await vi.advanceTimersByTimeAsync(0);
    expect(at().at(-1)).toBe(200_000);
    expect(at()).toHaveLength(7);

    w.fake.keyring.state = 'ok';
    w.fake.credentials.set('gemini', 'cred-gemini');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(w.state().apiKeys.gemini).toBe('cred-gemini');
    const reads = at().length;
    await vi.advanceTimersByTimeAsync(600_000);
    expect(at()).toHaveLength(reads);
    stop();
  });

  it('an uncoded failure of one entry leaves that one unread and the others read', async () => {
    w.fake.credentials.set('openai', STORED);
    w.fake.credentials.set('gemini', 'cred-gemini');
    w.fake.handlers.set('credentials.get', (a) => {
      if (a.account === 'openai') throw new HostError('D-Bus hiccup');
      return w.fake.credentials.get(a.account) ?? null;
    });
    await loadSettings();
    expect(w.state().apiKeys).toMatchObject({ openai: null, gemini: 'cred-gemini' });
    expect(w.lines()).toContain('[Settings] Could not read API key from the credential store: openai D-Bus hiccup');
    w.state().setSoundEnabled(false);
    await saveSettings();
    expect(w.fake.credentials.get('openai')).toBe(STORED);
  });
});

// No Secret Service at all, and one whose keyring did not unlock: each is told in its own words.
describe.each([
  { why: 'a desktop without a Secret Service', state: 'unavailable' as const, notice: KEYRING_NOTICE },
  { why: 'a keyring that did not unlock', state: 'unlock-refused' as const, notice: KEYRING_LOCKED_NOTICE },
])('$why', ({ state, notice }) => {
  const TYPED = 'sk-typed-no-keyring';
  afterEach(() => {
    vi.useRealTimers();
  });
  const problems = () => w.logs.filter((l) => l.level !== 'log');

  it('saves the settings, keeps the typed key in memory only, and says so once', async () => {
    vi.useFakeTimers({ now: 0 });
    w.fake.keyring.state = state;
    w.fake.storeFiles.set('settings.json', { settings: { targetLang: 'de' } });
    await loadSettings();
    // No error per provider at start: one line, and the status bar's notice.
    expect(problems()).toEqual([{ level: 'warn', text: notice }]);
    expect(w.engine.notices.getState().message).toBe(notice);
    // the built-in provider needs no key: no desktop notification for that
    expect(w.fake.notifications).toEqual([]);

    await saveSettings();
    w.state().setProvider('openai');
    w.state().setApiKey(TYPED);
    await saveSettings();
    w.state().setTargetLang('ja');
    await saveSettings();

    expect(w.lines().filter((l) => l === '[Settings] Saved successfully')).toHaveLength(3);
    expect(problems()).toHaveLength(1);
    expect(w.fake.notifications).toEqual([{ title: 'LumoTranslate', body: notice }]);
    // nowhere on disk, and still there for the flows
    expect(JSON.stringify([...w.fake.storeFiles])).not.toContain(TYPED);
    expect(w.fake.storeFiles.get('settings.json')!.settings).toMatchObject({ provider: 'openai', targetLang: 'ja' });
    expect(w.state().apiKeys.openai).toBe(TYPED);

    w.fake.clipboard.text = 'Hallo';
    w.fake.http = () => chatAnswer('Hello');
    const flow = w.engine.pipeline.translate();
    await vi.advanceTimersByTimeAsync(1000);
    await flow;
    expect(w.fake.callsOf('http.request')[0].args.headers).toMatchObject({ Authorization: `Bearer ${TYPED}` });
    for (const line of w.lines()) expect(line).not.toContain(TYPED);
  });

  it('the notice goes once the keyring answers again, and the typed key is stored then', async () => {
    w.fake.keyring.state = state;
    await loadSettings();
    w.state().setProvider('groq');
    w.state().setApiKey(TYPED);
    await saveSettings();
    expect(w.fake.notifications).toHaveLength(1);

    w.fake.keyring.state = 'ok';
    w.state().setSoundEnabled(false);
    await saveSettings();
    expect(w.fake.credentials.get('groq')).toBe(TYPED);
    expect(w.engine.notices.getState().message).toBeNull();
  });
});
