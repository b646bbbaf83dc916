// The engine of the settings window's page, built from the host it talks to
// and the page it lives in: AppState, the settings storage, the translator,
// the pipeline, the shortcut wiring and the service models. main.tsx makes and
// starts it before the first render. Nothing here imports React; views read
// the stores with zustand's useStore.
import type { Host } from '../host/bridge';
import type { ConfigValues } from '../host/contract';
import type { PageLifecycle } from '../host/pageLifecycle';
import { createServices, type Services } from '../host/services';
import { createConfigWarnings, type ConfigWarnings } from './configWarnings';
import { checkEndpoint, type EndpointCheck } from './endpoints';
import { chooseFirstProvider, createLocalServers, type LocalServersStore } from './firstStart';
import { createDesktopReport, type DesktopReport } from './desktop';
import { createCredentialKeys, type CredentialKeys } from './keys';
import { createModelLists, type ModelLists } from './modelLists';
import { createNotices, type NoticeStore } from './notices';
import { createOffline, type Offline } from './offline';
import { createPipeline, type Pipeline } from './pipeline';
import { createHistory, type History } from './history';
import { redact, setSecretSource } from './redact';
import { createServerModels, fetchServerModels, type ServerModelsStore } from './providers';
import { createSettingsStorage, type SettingsStorage } from './settings';
import { type AppStateStore, createAppState } from './state';
import { createTranslator, type Translator } from './translate';
import { createWiring, type Wiring } from './wiring';

export interface Engine {
  host: Host;
  /** The host's platform services, with this engine's configuration cache. */
  services: Services;
  state: AppStateStore;
  /** The status bar's standing message. */
  notices: NoticeStore;
  /** The API keys in the credential store. */
  keys: CredentialKeys;
  /** What this desktop session gives the app. */
  desktop: DesktopReport;
  /** What was wrong with the user's config.json. */
  configWarnings: ConfigWarnings;
  serverModels: ServerModelsStore;
  /** Model lists from the providers' own /models, kept for a day. */
  modelLists: ModelLists;
  /** Local model servers found on their usual addresses. */
  localServers: LocalServersStore;
  /** Apertium's installed language pairs, read again whenever the settings window is shown. */
  offline: Offline;
  settings: SettingsStorage;
  translator: Translator;
  history: History;
  pipeline: Pipeline;
  wiring: Wiring;
  /**
   * Runs the engine: the wiring, the service's models, the desktop report and
   * the configuration's warnings. Returns the clean-up of the wiring.
   */
  start(): () => void;
  /** Asks the app's own translation service for its models; fails quietly. */
  fetchServerModels(): Promise<void>;
  /** The custom provider's key test: its model list, or one token of an answer. */
  checkCustom(baseUrl: string, key: string | null, model: string): Promise<EndpointCheck>;
}

/** The built-in provider's shared key as requests send it, or null. */
function decodedBuiltinKey(config: Pick<ConfigValues, 'builtinKey'>): string | null {
  try {
    return config.builtinKey ? atob(config.builtinKey) : null;
  } catch {
    return null;
  }
}

/**
 * The host's services as this engine uses them: notifications pass the page's
 * one mask, and the configuration, once in, tells the mask the built-in key.
 */
function engineServices(host: Host, builtinKey: (key: string | null) => void): Services {
  const raw = createServices(host);
  return {
    ...raw,
    notification: {
      notify: (title, body) => raw.notification.notify(redact(title), body === undefined ? undefined : redact(body)),
    },
    config: () =>
      raw.config().then((config) => {
        builtinKey(decodedBuiltinKey(config));
        return config;
      }),
  };
}

export function createEngine(host: Host, page: PageLifecycle): Engine {
  let builtin: string | null = null;
  const services = engineServices(host, (key) => (builtin = key));
  const state = createAppState();
  // Every key the page knows, of every provider, is masked wherever a text leaves the page.
  setSecretSource('engine', () => [...Object.values(state.getState().apiKeys), builtin]);
  const notices = createNotices();
  const keys = createCredentialKeys(state, services, notices);
  const desktop = createDesktopReport(services, notices);
  const configWarnings = createConfigWarnings(services, notices);
  const serverModels = createServerModels();
  const modelLists = createModelLists(services);
  const localServers = createLocalServers();
  const offline = createOffline(services);
  const settings = createSettingsStorage(state, services, keys, () => chooseFirstProvider(services, state, localServers, offline, notices));
  // Lists an earlier version kept in settings.json leave it at start, not at the first refresh.
  void settings.whenLoaded().then(() => modelLists.load());
  // Error texts shown to the user never carry a key the page knows.
  const translator = createTranslator(
    services,
    () => Object.values(state.getState().apiKeys),
    () => state.getState().customBaseUrl,
    offline,
  );
  const history = createHistory(services, state);
  const pipeline = createPipeline({
    host,
    services,
    state,
    translator,
    history,
    indicatorTakesFocus: () => desktop.store.getState().backends?.indicatorTakesFocus ?? false,
  });
  const wiring = createWiring({ host, services, state, settings, keys, pipeline, page });
  return {
    host,
    services,
    state,
    notices,
    keys,
    desktop,
    configWarnings,
    serverModels,
    modelLists,
    localServers,
    offline,
    settings,
    translator,
    history,
    pipeline,
    wiring,
    start() {
      const stopWiring = wiring.start();
      // The limits are the user's only once the settings are in.
      let stopHistory: (() => void) | null = null;
      let stopped = false;
      void settings.whenLoaded().then(() => {
        if (!stopped) stopHistory = history.start();
      });
      void offline.refresh();
      const stopOffline = page.onShown(() => void offline.refresh());
      const stop = () => {
        stopped = true;
        stopHistory?.();
        stopWiring();
      };
      void fetchServerModels(services, serverModels);
      void desktop.load();
      void configWarnings.load();
      return () => {
        stopOffline();
        stop();
      };
    },
    fetchServerModels: () => fetchServerModels(services, serverModels),
    async checkCustom(baseUrl, key, model) {
      const check = await checkEndpoint(services, baseUrl, key, model);
      // The list that came with the check is the custom provider's list.
      if (check.ok && check.models.length > 0) void modelLists.put('custom', baseUrl, check.models);
      return check;
    },
  };
}
