// The first start's choice of provider: one that can answer. The built-in one
// when this build configures it; otherwise a local model server found on its
// usual address; otherwise the offline provider when Apertium has a pair from
// the desktop's language into the target language (said in the status bar);
// otherwise the built-in entry, which then says it is not set up.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { Services } from '../host/services';
import { type FoundServer, probeLocalServers } from './endpoints';
import { log } from './log';
import type { NoticeStore } from './notices';
import { type Offline, type OfflinePair, pairFor } from './offline';
import { languageName } from './providers';
import type { AppStateStore } from './state';
import { builtinConfigured } from './translate';

export interface LocalServersState {
  /** Local servers that answered, in preset order. */
  found: FoundServer[];
  /** Whether the usual addresses were asked in this session. */
  probed: boolean;
}

export type LocalServersStore = StoreApi<LocalServersState>;

export const createLocalServers = (): LocalServersStore => createStore<LocalServersState>()(() => ({ found: [], probed: false }));

/** Asks the usual local addresses (once per session unless `again`) and keeps what answered. */
export async function probeLocal(
  services: Pick<Services, 'httpRequest'>,
  local: LocalServersStore,
  again = false,
): Promise<FoundServer[]> {
  if (local.getState().probed && !again) return local.getState().found;
  const found = await probeLocalServers(services);
  local.setState({ found, probed: true });
  return found;
}

/** Makes a found server the custom provider's endpoint and chooses it. */
export function adoptFoundServer(state: AppStateStore, server: FoundServer): void {
  const s = state.getState();
  s.setCustomBaseUrl(server.preset.baseUrl);
  s.setCustomName(server.preset.name);
  state.setState({ customModel: server.models[0]?.id ?? s.customModel });
  s.setProvider('custom');
}

/** The provider of a fresh install (nothing stored). */
export async function chooseFirstProvider(
  services: Pick<Services, 'config' | 'httpRequest'>,
  state: AppStateStore,
  local: LocalServersStore,
  offline?: Offline,
  notices?: NoticeStore,
): Promise<void> {
  if (await services.config().then(builtinConfigured, () => false)) {
    log('[Settings] First start: the built-in provider');
    return;
  }
  const found = await probeLocal(services, local);
  if (found.length > 0) {
    log('[Settings] First start: local server found:', found[0].preset.name, 'at', found[0].preset.baseUrl);
    adoptFoundServer(state, found[0]);
    return;
  }
  const pair = offline ? await offlineFit(offline, state.getState().targetLang) : null;
  if (pair) {
    state.getState().setProvider('offline');
    const message = offlineStartNotice(pair);
    log('[Settings] First start:', message);
    notices?.getState().show(message);
    return;
  }
  log('[Settings] First start: no provider is set up yet');
}

/** An installed pair from the desktop's language into the target language, if there is one. */
async function offlineFit(offline: Offline, targetLang: string): Promise<OfflinePair | null> {
  const { installed, desktopLanguage, pairs } = await offline.refresh();
  if (!installed || !desktopLanguage) return null;
  return pairFor(pairs, desktopLanguage, targetLang);
}

/** What the status bar says when a fresh install starts on the offline provider. */
export function offlineStartNotice(pair: OfflinePair): string {
  return `No online provider is set up: translating offline with Apertium (${languageName(pair.source)} → ${languageName(pair.target)}). Choose another provider in Settings at any time.`;
}
