// Loading and saving the settings record. The record lives under "settings" in
// the store file; the API keys live in the credential store, one entry per
// provider, and never reach the store file or a log line.
import type { Services, Store } from '../host/services';
import type { CredentialKeys } from './keys';
import { type ApiKeys, type AppStateStore, type Settings, settingsOf } from './state';
import { KEY_STORE_IDS, PROVIDER_IDS, type ProviderId } from './providers';
import { MAX_ACTIONS, MAX_USER_ACTIONS, readStoredAction, type UserAction } from './actions';
import { ACTION_NAMES } from './accelerators';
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
  if (Array.isArray(copy.actions)) copy.actions = `${copy.actions.length} actions`;
  return copy;
}

/** A member that is there but is not a text (an empty text simply keeps the default). */
const wrongText = (v: unknown) => v !== undefined && typeof v !== 'string';

/** One member of the record left at its default, and why. */
function ignored(member: string, why: string): void {
  warn(`[Settings] Ignored "${member}" (${why}); the default stays`);
}

/** Keys the record holds itself (per provider, or the legacy single key). */
function keysFromRecord(record: StoredRecord, provider: ProviderId): Partial<ApiKeys> {
  const found: Partial<ApiKeys> = {};
  const perProvider = record.apiKeys;
  const perProviderOk = perProvider === null || (typeof perProvider === 'object' && !Array.isArray(perProvider));
  if (perProvider !== undefined && !perProviderOk) ignored('apiKeys', 'not an object');
  if (perProvider !== undefined && perProviderOk) {
    log('[Settings] Loading API keys per provider');
    const held = (perProvider ?? {}) as Record<string, unknown>;
    for (const id of KEY_STORE_IDS) {
      if (isText(held[id])) found[id] = held[id];
      else if (wrongText(held[id]) && held[id] !== null) ignored(`apiKeys.${id}`, 'not a text');
    }
  } else if (isText(record.apiKey)) {
    log('[Settings] Setting legacy API key');
    found[provider] = record.apiKey;
  } else if (wrongText(record.apiKey)) {
    ignored('apiKey', 'not a text');
  }
  return found;
}

/**
 * Applies each member on its own: one that is unknown or of the wrong type
 * keeps its default (with a console line) and the rest of the record still
 * applies, so the next save does not write defaults over good members. Keys
 * the record holds go into AppState and into `fileKeys`.
 */
function applyRecord(state: AppStateStore, record: StoredRecord, fileKeys: Partial<ApiKeys>): void {
  const s = () => state.getState();
  const text = (member: keyof Settings, apply: (v: string) => void) => {
    const v = record[member];
    if (isText(v)) {
      try {
        apply(v);
      } catch (e) {
        ignored(member, messageOf(e));
        return false;
      }
    } else if (wrongText(v)) {
      ignored(member, 'not a text');
      return false;
    }
    return true;
  };
  // Switches take any value, as they always have: a null reads as off, a text as on.
  const flag = (member: keyof Settings, apply: (v: boolean) => void) => {
    if (member in record) apply(record[member] as boolean);
  };

  // Before the provider: choosing the custom provider takes up its model.
  text('customBaseUrl', (v) => s().setCustomBaseUrl(v));
  text('customModel', (v) => state.setState({ customModel: v }));
  text('customName', (v) => s().setCustomName(v));

  const providerKept = text('provider', (v) => s().setProvider(v));
  // A model of a provider that was not taken would be sent to the wrong provider.
  if (providerKept) text('model', (v) => s().setModel(v));
  else if (isText(record.model)) ignored('model', 'its provider was ignored');

  Object.assign(fileKeys, keysFromRecord(record, s().provider));
  if (Object.keys(fileKeys).length > 0) state.setState((st) => ({ apiKeys: { ...st.apiKeys, ...fileKeys } }));

  text('shortcut', (v) => s().setShortcut(v));
  text('popupShortcut', (v) => s().setPopupShortcut(v));
  text('sourceLang', (v) => s().setSourceLang(v));
  text('targetLang', (v) => s().setTargetLang(v));
  flag('autoStart', (v) => s().setAutoStart(v));
  flag('enhanceEnabled', (v) => s().setEnhanceEnabled(v));
  text('enhanceShortcut', (v) => s().setEnhanceShortcut(v));
  flag('soundEnabled', (v) => s().setSoundEnabled(v));
  flag('loadingEnabled', (v) => s().setLoadingEnabled(v));
  flag('restoreClipboard', (v) => s().setRestoreClipboard(v));
  text('screenAreaShortcut', (v) => s().setScreenAreaShortcut(v));
  applyActions(state, record.actions);
  applyHistory(state, record);
}

/** The stored actions; an entry that does not pass the Actions tab's checks is left out with a console line. */
function applyActions(state: AppStateStore, stored: unknown): void {
  if (stored === undefined) return;
  if (!Array.isArray(stored)) {
    ignored('actions', 'not a list');
    return;
  }
  const kept: UserAction[] = [];
  for (const [i, entry] of stored.entries()) {
    if (kept.length >= MAX_USER_ACTIONS) {
      ignored(`actions[${i}]`, `more than ${MAX_ACTIONS} actions`);
      continue;
    }
    const read = readStoredAction(entry, { ids: kept.map((a) => a.id), names: [...Object.values(ACTION_NAMES), ...kept.map((a) => a.name)] });
    if (typeof read === 'string') ignored(`actions[${i}]`, read);
    else kept.push(read);
  }
  state.getState().setActions(kept);
}

function applyHistory(state: AppStateStore, record: StoredRecord): void {
  const values: Partial<Settings> = {};
  if ('historyEnabled' in record) values.historyEnabled = record.historyEnabled !== false && record.historyEnabled !== null;
  if ('historyTerminals' in record) values.historyTerminals = record.historyTerminals === true;
  for (const member of ['historyMaxEntries', 'historyMaxDays', 'historyPausedUntil'] as const) {
    const v = record[member];
    if (v === undefined) continue;
    if (typeof v === 'number' && Number.isInteger(v) && v >= 0) values[member] = v;
    else ignored(member, 'not a whole number of 0 or more');
  }
  state.getState().setHistory(values);
}

/**
 * Of the keys the store file held, those the user has not changed and the
 * credential store does not hold yet (the others null); null when none is left.
 */
function fileKeysToKeep(fileHeldKeys: Partial<ApiKeys> | null, current: ApiKeys, keys: Pick<CredentialKeys, 'holds'>): ApiKeys | null {
  if (!fileHeldKeys) return null;
  const out = {} as ApiKeys;
  let any = false;
  for (const id of KEY_STORE_IDS) {
    const key = fileHeldKeys[id];
    const keep = key !== undefined && key === current[id] && !keys.holds(id, key);
    out[id] = keep ? key : null;
    any ||= keep;
  }
  return any ? out : null;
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
  /** Resolves when no save is queued or running. */
  settled(): Promise<void>;
}

/**
 * Picks the provider of a fresh install (no provider stored), before the first
 * save. Never called when a provider is stored: a stored choice is never changed.
 */
export type FirstChoice = () => Promise<void>;

export function createSettingsStorage(
  state: AppStateStore,
  services: Pick<Services, 'openStore'>,
  keys: CredentialKeys,
  firstChoice: FirstChoice = async () => undefined,
): SettingsStorage {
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
  // Saves wait for the record only: keys not read yet are left alone by a save,
  // so a keyring that takes its time to answer holds nothing back.
  let markRecordApplied!: () => void;
  const recordApplied = new Promise<void>((resolve) => (markRecordApplied = resolve));
  let loadStarted: Promise<void> | null = null;

  /**
   * Keys that the store file held when it was read. They stay in the written
   * record until the credential store has taken them, so a desktop without a
   * working credential store never loses a key.
   */
  let fileHeldKeys: Partial<ApiKeys> | null = null;

  async function runLoad(): Promise<void> {
    const fileKeys: Partial<ApiKeys> = {};
    // Only a store that was read and holds no provider is a fresh install.
    let providerStored = false;
    try {
      log('[Settings] Loading settings from storage...');
      let record: unknown = null;
      try {
        record = await (await store()).get(SETTINGS_KEY);
      } catch (e) {
        logError('Failed to load settings:', messageOf(e));
        record = null;
        providerStored = true;
      }
      log('[Settings] Loaded:', redacted(record ?? null));

      if (record === null || record === undefined) {
        log('[Settings] No saved settings found');
      } else if (typeof record !== 'object' || Array.isArray(record)) {
        logError('[Settings] Failed to load:', 'Settings record is not an object');
      } else {
        providerStored = isText((record as StoredRecord).provider);
        applyRecord(state, record as StoredRecord, fileKeys);
        if (Object.keys(fileKeys).length > 0) fileHeldKeys = { ...fileKeys };
      }
    } catch (e) {
      logError('Failed to load settings:', messageOf(e));
    }
    if (!providerStored) {
      try {
        await firstChoice();
      } catch (e) {
        warn('[Settings] Could not choose a first provider:', messageOf(e));
      }
    }
    // Until read, a key counts as unknown, never as "no key".
    keys.expect(KEY_STORE_IDS.filter((id) => !(id in fileKeys)));
    markRecordApplied();
    if (Object.keys(fileKeys).length > 0) await keys.adopt(fileKeys);
    await keys.read();
  }

  function load(): Promise<void> {
    if (!loadStarted) {
      loadStarted = runLoad().finally(() => markLoaded());
    }
    return loadStarted;
  }

  /** The file-held keys still to keep; forgets them once none is left. */
  function keysToKeep(current: ApiKeys): ApiKeys | null {
    const kept = fileKeysToKeep(fileHeldKeys, current, keys);
    if (!kept) fileHeldKeys = null;
    return kept;
  }

  async function writeRecord(record: StoredRecord): Promise<void> {
    const s = await store();
    await s.set(SETTINGS_KEY, record);
    await s.save();
  }

  async function runSave(): Promise<void> {
    const current = state.getState();
    const record: StoredRecord = { ...settingsOf(current) };
    // The actions' prompts would fill the console: their count stands for them.
    log('[Settings] Saving settings:', { ...record, actions: `${current.actions.length} actions`, apiKeys: HIDDEN });

    // The record goes first: a keyring that waits for an unlock must not hold
    // back the settings (a quit waits only briefly for them). Keys found in
    // the file stay in it until the credential store has taken them, so a
    // desktop without one never loses a key it had.
    const kept = keysToKeep(current.apiKeys);
    if (kept) record.apiKeys = kept;
    let failure: unknown = null;
    try {
      await writeRecord(record);
    } catch (e) {
      failure = e;
    }
    try {
      await keys.write(current.apiKeys);
    } catch (e) {
      failure ??= e;
    }
    if (failure === null && kept && !keysToKeep(current.apiKeys)) {
      // The credential store took them: the file no longer holds them.
      delete record.apiKeys;
      try {
        await writeRecord(record);
      } catch (e) {
        failure = e;
      }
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
    const run = saveChain.then(() => recordApplied).then(runSave);
    saveChain = run.catch(() => undefined);
    return run;
  }

  return { load, save, whenLoaded: () => loaded, settled: () => saveChain };
}
