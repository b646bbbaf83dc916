// AppState: the settings of the settings window's page plus the transient state
// of the running flow. Every operation is one synchronous store update, so the
// views are notified once per operation.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { platform } from '../host/platform';
import { defaultAccelerators } from './accelerators';
import { readyMadeActions, type UserAction } from './actions';
import { type LanguageCode, type ProviderId, PROVIDER_IDS, providerInfo } from './providers';
import { redact } from './redact';

export type TranslationStatus = 'idle' | 'copying' | 'translating' | 'pasting' | 'done' | 'error';

export type ApiKeys = Record<ProviderId, string | null>;

/** The persisted record, members in the order they are written. */
export interface Settings {
  provider: ProviderId;
  model: string;
  shortcut: string;
  popupShortcut: string;
  sourceLang: LanguageCode;
  targetLang: LanguageCode;
  autoStart: boolean;
  enhanceEnabled: boolean;
  enhanceShortcut: string;
  soundEnabled: boolean;
  loadingEnabled: boolean;
  /** The custom provider's API root, as typed (e.g. http://localhost:11434/v1). */
  customBaseUrl: string;
  /** The custom provider's model, kept while another provider is chosen. */
  customModel: string;
  /** The custom provider's name in the status bar; empty: "Custom". */
  customName: string;
  /** Put the user's clipboard back after a replace. */
  restoreClipboard: boolean;
  /** The user's actions after the three flows of old. */
  actions: UserAction[];
  /** Keep every finished flow in the history. */
  historyEnabled: boolean;
  /** At most this many entries are kept (0: no limit). */
  historyMaxEntries: number;
  /** Entries older than this many days go (0: no limit). */
  historyMaxDays: number;
  /** Keep texts taken from terminals too. */
  historyTerminals: boolean;
  /** No entry is kept before this time (ms since the epoch; 0: not paused). */
  historyPausedUntil: number;
  /** Translate Screen Area: drag over the screen, the text read there shown translated in the popup. */
  screenAreaShortcut: string;
}

export interface AppState extends Settings {
  apiKeys: ApiKeys;
  isTranslating: boolean;
  isEnhancing: boolean;
  translationStatus: TranslationStatus;
  error: string | null;
  abortController: AbortController | null;

  setApiKey(key: string | null): void;
  /** Throws for an id outside the catalog, changing nothing. */
  setProvider(id: string): void;
  setModel(id: string): void;
  setShortcut(accelerator: string): void;
  setPopupShortcut(accelerator: string): void;
  setEnhanceShortcut(accelerator: string): void;
  setScreenAreaShortcut(accelerator: string): void;
  setSourceLang(code: LanguageCode | string): void;
  setTargetLang(code: LanguageCode | string): void;
  setAutoStart(on: boolean): void;
  setEnhanceEnabled(on: boolean): void;
  setSoundEnabled(on: boolean): void;
  setLoadingEnabled(on: boolean): void;
  setCustomBaseUrl(url: string): void;
  setCustomName(name: string): void;
  setRestoreClipboard(on: boolean): void;
  /** The list as the Actions tab checked it. */
  setActions(actions: UserAction[]): void;
  setHistory(values: Partial<Pick<Settings, HistorySetting>>): void;
  swapLanguages(): void;
  setTranslating(flag: boolean): void;
  setEnhancing(flag: boolean): void;
  setTranslationStatus(status: TranslationStatus): void;
  setError(message: string | null): void;
  reset(): void;
  setAbortController(handle: AbortController | null): void;
  cancelTranslation(): void;
}

export type HistorySetting = 'historyEnabled' | 'historyMaxEntries' | 'historyMaxDays' | 'historyTerminals' | 'historyPausedUntil';

export const DEFAULT_HISTORY_ENTRIES = 10_000;
export const DEFAULT_HISTORY_DAYS = 90;

export function emptyApiKeys(): ApiKeys {
  return Object.fromEntries(PROVIDER_IDS.map((id) => [id, null])) as ApiKeys;
}

/** The values every reader sees until the stored settings are loaded. */
export function initialValues() {
  const accelerators = defaultAccelerators(platform());
  return {
    apiKeys: emptyApiKeys(),
    provider: 'builtin' as ProviderId,
    model: 'llama-3.3-70b-versatile',
    shortcut: accelerators.translate,
    popupShortcut: accelerators.popup,
    sourceLang: 'auto' as LanguageCode,
    targetLang: 'en' as LanguageCode,
    autoStart: false,
    enhanceEnabled: false,
    enhanceShortcut: accelerators.enhance,
    soundEnabled: true,
    loadingEnabled: true,
    customBaseUrl: '',
    customModel: '',
    customName: '',
    restoreClipboard: true,
    actions: readyMadeActions(platform()),
    historyEnabled: true,
    historyMaxEntries: DEFAULT_HISTORY_ENTRIES,
    historyMaxDays: DEFAULT_HISTORY_DAYS,
    historyTerminals: false,
    historyPausedUntil: 0,
    screenAreaShortcut: accelerators['screen-area'],
    isTranslating: false,
    isEnhancing: false,
    translationStatus: 'idle' as TranslationStatus,
    error: null as string | null,
    abortController: null as AbortController | null,
  };
}

export type AppStateStore = StoreApi<AppState>;

/** A fresh AppState with the defaults; the engine holds one per page. */
export const createAppState = (): AppStateStore =>
  createStore<AppState>()((set, get) => ({
    ...initialValues(),

    setApiKey: (key) => set((s) => ({ apiKeys: { ...s.apiKeys, [s.provider]: key } })),
    setProvider: (id) => {
      const info = providerInfo(id);
      if (!info) throw new Error(`Unknown provider: ${id}`);
      // The custom provider comes back with the model the user gave it.
      set({ provider: info.id, model: info.id === 'custom' ? get().customModel : info.defaultModel });
    },
    setModel: (model) => set(get().provider === 'custom' ? { model, customModel: model } : { model }),
    setShortcut: (shortcut) => set({ shortcut }),
    setPopupShortcut: (popupShortcut) => set({ popupShortcut }),
    setEnhanceShortcut: (enhanceShortcut) => set({ enhanceShortcut }),
    setScreenAreaShortcut: (screenAreaShortcut) => set({ screenAreaShortcut }),
    setSourceLang: (code) => set({ sourceLang: code as LanguageCode }),
    setTargetLang: (code) => set({ targetLang: code as LanguageCode }),
    setAutoStart: (autoStart) => set({ autoStart }),
    setEnhanceEnabled: (enhanceEnabled) => set({ enhanceEnabled }),
    setSoundEnabled: (soundEnabled) => set({ soundEnabled }),
    setLoadingEnabled: (loadingEnabled) => set({ loadingEnabled }),
    setCustomBaseUrl: (customBaseUrl) => set({ customBaseUrl }),
    setCustomName: (customName) => set({ customName }),
    setRestoreClipboard: (restoreClipboard) => set({ restoreClipboard }),
    setActions: (actions) => set({ actions }),
    setHistory: (values) => set(values),
    swapLanguages: () => {
      const { sourceLang, targetLang } = get();
      if (sourceLang === 'auto') return;
      set({ sourceLang: targetLang, targetLang: sourceLang });
    },
    setTranslating: (isTranslating) => set({ isTranslating }),
    setEnhancing: (isEnhancing) => set({ isEnhancing }),
    setTranslationStatus: (translationStatus) => set({ translationStatus }),
    // The error is what the status, the console and notifications show: never a key.
    setError: (error) => set({ error: error === null ? null : redact(error), translationStatus: 'error' }),
    reset: () => set({ isTranslating: false, isEnhancing: false, translationStatus: 'idle', error: null }),
    setAbortController: (abortController) => set({ abortController }),
    cancelTranslation: () => {
      const handle = get().abortController;
      if (!handle) return;
      handle.abort();
      set({
        abortController: null,
        isTranslating: false,
        isEnhancing: false,
        translationStatus: 'idle',
        error: 'Cancelled',
      });
    },
  }));

/** The persisted record of the current settings, in member order. */
export function settingsOf(state: AppState): Settings {
  return {
    provider: state.provider,
    model: state.model,
    shortcut: state.shortcut,
    popupShortcut: state.popupShortcut,
    sourceLang: state.sourceLang,
    targetLang: state.targetLang,
    autoStart: state.autoStart,
    enhanceEnabled: state.enhanceEnabled,
    enhanceShortcut: state.enhanceShortcut,
    soundEnabled: state.soundEnabled,
    loadingEnabled: state.loadingEnabled,
    customBaseUrl: state.customBaseUrl,
    customModel: state.customModel,
    customName: state.customName,
    restoreClipboard: state.restoreClipboard,
    actions: state.actions,
    historyEnabled: state.historyEnabled,
    historyMaxEntries: state.historyMaxEntries,
    historyMaxDays: state.historyMaxDays,
    historyTerminals: state.historyTerminals,
    historyPausedUntil: state.historyPausedUntil,
    screenAreaShortcut: state.screenAreaShortcut,
  };
}
