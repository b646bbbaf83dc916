// The engine of the settings window's page, built from the host it talks to:
// AppState, the settings storage, the translator, the pipeline, the shortcut
// wiring and the service models. Nothing here imports React; views read the
// stores with zustand's useStore.
import type { Host } from '../host/bridge';
import { createServices, type Services } from '../host/services';
import { createCredentialKeys, type CredentialKeys } from './keys';
import { createNotices, type NoticeStore } from './notices';
import { createPipeline, type Pipeline } from './pipeline';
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
  serverModels: ServerModelsStore;
  settings: SettingsStorage;
  translator: Translator;
  pipeline: Pipeline;
  wiring: Wiring;
  /** Asks the app's own translation service for its models; fails quietly. */
  fetchServerModels(): Promise<void>;
}

export function createEngine(host: Host): Engine {
  const services = createServices(host);
  const state = createAppState();
  const notices = createNotices();
  const keys = createCredentialKeys(state, services, notices);
  const serverModels = createServerModels();
  const settings = createSettingsStorage(state, services, keys);
  // Error texts shown to the user never carry a key the page knows.
  const translator = createTranslator(services, () => Object.values(state.getState().apiKeys));
  const pipeline = createPipeline({ host, services, state, translator });
  const wiring = createWiring({ host, services, state, settings, keys, pipeline });
  return {
    host,
    services,
    state,
    notices,
    keys,
    serverModels,
    settings,
    translator,
    pipeline,
    wiring,
    fetchServerModels: () => fetchServerModels(services, serverModels),
  };
}
