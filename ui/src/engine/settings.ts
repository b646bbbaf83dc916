// Loading and saving the settings record. The record lives under "settings" in
// the store file; the API keys live in the credential store, one entry per
// provider, and never reach the store file or a log line.
import type { Services, Store } from '../host/services';
import { type ApiKeys, type AppStateStore, settingsOf } from './state';
import { PROVIDER_IDS } from './providers';
import { error as logError, log, messageOf, warn } from './log';

const STORE_FILE = 'settings.json';
const SETTINGS_KEY = 'settings';
const HIDDEN = '***';

type StoredRecord = Record<string, unknown>;

function isText(v: unknown): v is string {
  return typeof v === 'string' && v.length > 0;
}

/** The record for a log line: key members shown as "***". */
function redacted(record: unknown): unknown {
  if (!record || typeof record !== 'object' || Array.isArray(record)) return record;
  const copy: StoredRecord = { ...(record as StoredRecord) };
  if ('apiKeys' in copy) copy.apiKeys = HIDDEN;
  if ('apiKey' in copy) copy.apiKey = HIDDEN;
  return copy;
}

/** File-held keys the user has not changed since, in the per-provider form. */
function stillHeld(held: Partial<ApiKeys>, current: ApiKeys): ApiKeys {
  const out = {} as ApiKeys;
  for (const id of PROVIDER_IDS) out[id] = held[id] !== undefined && held[id] === current[id] ? held[id]! : null;
  return out;
}

export interface SettingsStorage {
  /** Reads the stored settings and keys into AppState once; never fails. */
  load(): Promise<void>;
  /**
   * Writes the current settings. Held back until the initial load has finished
   * (a save before it would write the defaults), and run one at a time.
   */
  save(): Promise<void>;
  /** Resolves when the initial load has finished, successfully or not. */
  whenLoaded(): Promise<void>;
}

export function createSettingsStorage(
  state: AppStateStore,
  services: Pick<Services, 'openStore' | 'credentials'>,
): SettingsStorage {
  const { credentials } = services;
  let storePromise: Promise<Store> | null = null;

  /** One store handle serves every load and save; a failed open is tried again next time. */
  function store(): Promise<Store> {
    if (!storePromise) {
      storePromise = services.openStore(STORE_FILE);
      storePromise.catch(() => {
        storePromise = null;
      });
    }
    return storePromise;
  }

  let markLoaded!: () => void;
  const loaded = new Promise<void>((resolve) => (markLoaded = resolve));
  let loadStarted: Promise<void> | null = null;

  /**
   * Keys that the store file held when it was read. They stay in the written
   * record until the credential store has taken them, so a desktop without a
   * working credential store never loses a key.
   */
  let fileHeldKeys: Partial<ApiKeys> | null = null;

  /** Keys the record holds itself (per provider, or the legacy single key). */
  function keysFromRecord(record: StoredRecord): Partial<ApiKeys> {
    const found: Partial<ApiKeys> = {};
    if ('apiKeys' in record && record.apiKeys !== undefined) {
      log('[Settings] Loading API keys per provider');
      const held = (record.apiKeys ?? {}) as Record<string, unknown>;
      for (const id of PROVIDER_IDS) {
        if (isText(held[id])) found[id] = held[id];
      }
    } else if (isText(record.apiKey)) {
      log('[Settings] Setting legacy API key');
      found[state.getState().provider] = record.apiKey;
    }
    return found;
  }

  function applyRecord(record: StoredRecord, fileKeys: Partial<ApiKeys>): void {
    const s = () => state.getState();
    if (isText(record.provider)) s().setProvider(record.provider);
    if (isText(record.model)) s().setModel(record.model);

    Object.assign(fileKeys, keysFromRecord(record));
    if (Object.keys(fileKeys).length > 0) {
      state.setState((st) => ({ apiKeys: { ...st.apiKeys, ...fileKeys } }));
      fileHeldKeys = { ...fileKeys };
    }

    if (isText(record.shortcut)) s().setShortcut(record.shortcut);
    if (isText(record.popupShortcut)) s().setPopupShortcut(record.popupShortcut);
    if (isText(record.sourceLang)) s().setSourceLang(record.sourceLang);
    if (isText(record.targetLang)) s().setTargetLang(record.targetLang);
    if ('autoStart' in record) s().setAutoStart(record.autoStart as boolean);
    if ('enhanceEnabled' in record) s().setEnhanceEnabled(record.enhanceEnabled as boolean);
    if (isText(record.enhanceShortcut)) s().setEnhanceShortcut(record.enhanceShortcut);
    if ('soundEnabled' in record) s().setSoundEnabled(record.soundEnabled as boolean);
    if ('loadingEnabled' in record) s().setLoadingEnabled(record.loadingEnabled as boolean);
  }

  /** Moves keys read from the store file into the credential store. */
  async function storeFileKeys(keys: Partial<ApiKeys>): Promise<void> {
    try {
      for (const id of PROVIDER_IDS) {
        const key = keys[id];
        if (isText(key)) await credentials.set(id, key);
      }
      fileHeldKeys = null;
    } catch (e) {
      warn('[Settings] Could not move API keys to the credential store:', messageOf(e));
    }
  }

  async function keysFromCredentialStore(skip: Partial<ApiKeys>): Promise<void> {
    for (const id of PROVIDER_IDS) {
      if (id in skip) continue;
      try {
        const key = await credentials.get(id);
        if (isText(key)) state.setState((st) => ({ apiKeys: { ...st.apiKeys, [id]: key } }));
      } catch (e) {
        logError('[Settings] Could not read API key from the credential store:', id, messageOf(e));
      }
    }
  }

  async function runLoad(): Promise<void> {
    try {
      log('[Settings] Loading settings from storage...');
      let record: unknown = null;
      try {
        record = await (await store()).get(SETTINGS_KEY);
      } catch (e) {
        logError('Failed to load settings:', messageOf(e));
        record = null;
      }
      log('[Settings] Loaded:', redacted(record ?? null));

      const fileKeys: Partial<ApiKeys> = {};
      if (record === null || record === undefined) {
        log('[Settings] No saved settings found');
      } else {
        try {
          if (typeof record !== 'object' || Array.isArray(record)) throw new Error('Settings record is not an object');
          applyRecord(record as StoredRecord, fileKeys);
        } catch (e) {
          logError('[Settings] Failed to load:', messageOf(e));
        }
      }
      if (Object.keys(fileKeys).length > 0) await storeFileKeys(fileKeys);
      await keysFromCredentialStore(fileKeys);
    } catch (e) {
      logError('Failed to load settings:', messageOf(e));
    }
  }

  function load(): Promise<void> {
    if (!loadStarted) {
      loadStarted = runLoad().finally(() => markLoaded());
    }
    return loadStarted;
  }

  async function writeKeys(keys: ApiKeys): Promise<void> {
    let first: unknown = null;
    for (const id of PROVIDER_IDS) {
      const key = keys[id];
      try {
        if (isText(key)) await credentials.set(id, key);
        else await credentials.delete(id);
      } catch (e) {
        first ??= e;
      }
    }
    if (first !== null) throw first;
  }

  async function runSave(): Promise<void> {
    const current = state.getState();
    const record: StoredRecord = { ...settingsOf(current) };
    log('[Settings] Saving settings:', { ...record, apiKeys: HIDDEN });

    let failure: unknown = null;
    try {
      await writeKeys(current.apiKeys);
      fileHeldKeys = null;
    } catch (e) {
      failure = e;
    }
    // Written even when the credential store failed; otherwise every setting
    // would be lost on a desktop without one.
    if (fileHeldKeys) record.apiKeys = stillHeld(fileHeldKeys, current.apiKeys);
    try {
      const s = await store();
      await s.set(SETTINGS_KEY, record);
      await s.save();
    } catch (e) {
      failure ??= e;
    }
    if (failure !== null) {
      logError('Failed to save settings:', messageOf(failure));
      throw failure;
    }
    log('[Settings] Saved successfully');
  }

  let saveChain: Promise<void> = Promise.resolve();

  function save(): Promise<void> {
    // A page that saves before anything loaded it would otherwise wait forever.
    if (!loadStarted) void load();
    const run = saveChain.then(() => loaded).then(runSave);
    saveChain = run.catch(() => undefined);
    return run;
  }

  return { load, save, whenLoaded: () => loaded };
}
