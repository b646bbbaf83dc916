// The models each provider offers, from its own GET /models, kept for a day per
// provider (in the settings store file under "modelLists") so the model list
// is full without a request at every start. The fixed catalog is the fallback.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { Services, Store } from '../host/services';
import { fetchModelList, type ListedModel, normalizeBaseUrl } from './endpoints';
import { log, warn } from './log';
import type { ProviderId } from './providers';

const STORE_FILE = 'settings.json';
const LISTS_KEY = 'modelLists';
export const MODEL_LIST_MAX_AGE_MS = 24 * 60 * 60 * 1000;

export interface CachedList {
  /** The API root the list came from: another root is another list. */
  root: string;
  /** Date.now() of the fetch. */
  fetchedAt: number;
  models: ListedModel[];
}

export type ModelListsState = Partial<Record<ProviderId, CachedList>>;
export type ModelListsStore = StoreApi<ModelListsState>;

export interface ModelLists {
  store: ModelListsStore;
  /**
   * Makes the list of `provider` at `root` current: the kept one while it is
   * younger than a day (unless `force`), else a fresh GET /models. A failure
   * keeps what was there. Gives the list, or null when there is none.
   */
  refresh(provider: ProviderId, root: string, key: string | null, force?: boolean): Promise<ListedModel[] | null>;
  /** Keeps a list fetched elsewhere (the custom provider's key test). */
  put(provider: ProviderId, root: string, models: ListedModel[]): Promise<void>;
}

function isCachedList(v: unknown): v is CachedList {
  if (!v || typeof v !== 'object') return false;
  const c = v as CachedList;
  return typeof c.root === 'string' && typeof c.fetchedAt === 'number' && Array.isArray(c.models) &&
    c.models.every((m) => m && typeof m.id === 'string' && typeof m.name === 'string');
}

export function createModelLists(services: Pick<Services, 'openStore' | 'httpRequest'>): ModelLists {
  const store = createStore<ModelListsState>()(() => ({}));
  let opened: Promise<Store> | null = null;
  const open = () => {
    if (!opened) {
      opened = services.openStore(STORE_FILE);
      opened.catch(() => (opened = null));
    }
    return opened;
  };
  let loaded: Promise<void> | null = null;
  const loadKept = () =>
    (loaded ??= (async () => {
      try {
        const kept = await (await open()).get<Record<string, unknown>>(LISTS_KEY);
        if (!kept || typeof kept !== 'object') return;
        const good: ModelListsState = {};
        for (const [id, list] of Object.entries(kept)) if (isCachedList(list)) good[id as ProviderId] = list;
        store.setState(good);
      } catch {
        // nothing kept: lists are fetched
      }
    })());
  let writes: Promise<void> = Promise.resolve();
  const keep = () => {
    writes = writes.then(async () => {
      try {
        const s = await open();
        await s.set(LISTS_KEY, store.getState());
        await s.save();
      } catch (e) {
        warn('[Models] Could not keep the model list:', e instanceof Error ? e.message : String(e));
      }
    });
    return writes;
  };
  const inFlight = new Map<string, Promise<ListedModel[] | null>>();

  async function refresh(provider: ProviderId, rawRoot: string, key: string | null, force = false) {
    const root = normalizeBaseUrl(rawRoot);
    if (root === '') return null;
    await loadKept();
    const kept = store.getState()[provider];
    const same = kept && kept.root === root;
    if (!force && same && Date.now() - kept.fetchedAt < MODEL_LIST_MAX_AGE_MS) return kept.models;
    const name = `${provider}\n${root}\n${force}`;
    const running = inFlight.get(name);
    if (running) return running;
    const work = (async () => {
      const list = await fetchModelList(services, root, key);
      if (!list.ok) {
        log('[Models] No model list:', list.message);
        return same ? kept.models : null;
      }
      if (list.models.length === 0) return same ? kept.models : null;
      store.setState({ [provider]: { root, fetchedAt: Date.now(), models: list.models } });
      await keep();
      return list.models;
    })().finally(() => inFlight.delete(name));
    inFlight.set(name, work);
    return work;
  }

  async function put(provider: ProviderId, rawRoot: string, models: ListedModel[]) {
    await loadKept();
    store.setState({ [provider]: { root: normalizeBaseUrl(rawRoot), fetchedAt: Date.now(), models } });
    await keep();
  }

  return { store, refresh, put };
}
