import { beforeEach, describe, expect, it } from 'vitest';
import { HostError } from '../../host/bridge';
import type { AppState } from '../state';
import { freshWorld, type World } from '../../testing/world';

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
        apiKeys: { builtin: null, openai: 'sk-file-openai', openrouter: null, groq: 'gsk-file-groq', gemini: 'cred-gemini' },
      },
      logged: ['[Settings] Loading API keys per provider'],
    },
    {
      name: 'legacy key with a provider',
      record: { provider: 'openai', apiKey: 'sk-legacy' },
      expected: { provider: 'openai', model: 'gpt-4o-mini', apiKeys: { builtin: null, openai: 'sk-legacy', openrouter: null, groq: null, gemini: null } },
      logged: ['[Settings] Setting legacy API key'],
    },
    {
      name: 'legacy key without a provider',
      record: { apiKey: 'sk-legacy', targetLang: 'ja' },
      expected: { provider: 'builtin', targetLang: 'ja', apiKeys: { builtin: 'sk-legacy', openai: null, openrouter: null, groq: null, gemini: null } },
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
      name: 'provider not in the catalog',
      record: { provider: 'nonesuch', model: 'm1', targetLang: 'de', apiKeys: { openai: 'sk-file-openai' } },
      keyring: { gemini: 'cred-gemini' },
      expected: { provider: 'builtin', model: 'llama-3.3-70b-versatile', targetLang: 'en', apiKeys: { builtin: null, openai: null, openrouter: null, groq: null, gemini: 'cred-gemini' } },
      logged: ['[Settings] Failed to load: Unknown provider: nonesuch'],
    },
    {
      name: 'nothing stored',
      keyring: { openai: 'cred-openai' },
      expected: { provider: 'builtin', apiKeys: { builtin: null, openai: 'cred-openai', openrouter: null, groq: null, gemini: null } },
      logged: ['[Settings] Loaded: null', '[Settings] No saved settings found'],
    },
    {
      name: 'unreadable store',
      failOpen: true,
      keyring: { openai: 'cred-openai' },
      expected: { provider: 'builtin', apiKeys: { builtin: null, openai: 'cred-openai', openrouter: null, groq: null, gemini: null } },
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
    ]);
    expect(saved).toMatchObject({ provider: 'openai', model: 'gpt-4o-mini', targetLang: 'id' });
    // an emptied key loses its entry
    expect(Object.fromEntries(w.fake.credentials)).toEqual({ openai: 'cred-openai' });
    const saving = w.lines().find((l) => l.startsWith('[Settings] Saving settings:'))!;
    expect(saving).toContain('"loadingEnabled":true,"apiKeys":"***"}');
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
