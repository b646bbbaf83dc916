// The engine of the settings window's page, built from the host it talks to:
// AppState, the settings storage, the translator, the pipeline, the shortcut
// wiring and the service models. Nothing here imports React; views read the
// stores with zustand's useStore.
import type { Host } from '../host/bridge';
import { createServices, type Services } from '../host/services';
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
  const serverModels = createServerModels();
  const settings = createSettingsStorage(state, services);
  const translator = createTranslator(services);
  const pipeline = createPipeline({ host, services, state, translator });
  const wiring = createWiring({ host, services, state, settings, pipeline });
  return {
    host,
    services,
    state,
    serverModels,
    settings,
    translator,
    pipeline,
    wiring,
    fetchServerModels: () => fetchServerModels(services, serverModels),
  };
}
