// The models each provider offers, from its own GET /models, kept for a day per
// provider so the model list is full without a request at every start. The
// fixed catalog is the fallback. The lists live in their own store file
// ("models.json"): a service with tens of thousands of models must not make
// every settings save rewrite megabytes. At most MAX_KEPT_MODELS names are
// kept; the picker shows the first matches of a search (`matchModels`).
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { Services, Store } from '../host/services';
import { fetchModelList, type ListedModel, normalizeBaseUrl } from './endpoints';
import { log, warn } from './log';
import type { ProviderId } from './providers';

const STORE_FILE = 'models.json';
/** Where earlier versions kept the lists; moved out once. */
const SETTINGS_FILE = 'settings.json';
const LISTS_KEY = 'modelLists';
export const MODEL_LIST_MAX_AGE_MS = 24 * 60 * 60 * 1000;
/** Names kept per list; beyond them the user types the name (the picker says so). */
export const MAX_KEPT_MODELS = 5000;

export interface CachedList {
  /** The API root the list came from: another root is another list. */
  root: string;
  /** Date.now() of the fetch. */
  fetchedAt: number;
  /** The first MAX_KEPT_MODELS of the list. */
  models: ListedModel[];
  /** How many models the provider listed (more than `models` holds when it was cut). */
  total?: number;
}

export type ModelListsState = Partial<Record<ProviderId, CachedList>>;
export type ModelListsStore = StoreApi<ModelListsState>;

/** A list as it is kept: cut to MAX_KEPT_MODELS, with the provider's count. */
function keptList(root: string, models: ListedModel[], fetchedAt = Date.now(), total = models.length): CachedList {
  return { root, fetchedAt, models: models.length > MAX_KEPT_MODELS ? models.slice(0, MAX_KEPT_MODELS) : models, total: Math.max(total, models.length) };
}

/**
 * The first `limit` models whose id or name contains `query` (any case), in
 * list order; all of them up to `limit` when the query is empty. Stops at the
 * limit, so a long list costs only what is shown.
 */
export function matchModels<T extends { id: string; name: string }>(models: readonly T[], query: string, limit: number): T[] {
  const q = query.trim().toLowerCase();
  const out: T[] = [];
  for (const m of models) {
    if (out.length >= limit) break;
    if (q === '' || m.id.toLowerCase().includes(q) || m.name.toLowerCase().includes(q)) out.push(m);
  }
  return out;
}

export interface ModelLists {
  store: ModelListsStore;
  /** Reads the kept lists (moving those of an earlier version out of settings.json); once. */
  load(): Promise<void>;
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
  return typeof c.root === 'string' && typeof c.fetchedAt === 'number' && Array.isArray(c.models) && (c.total === undefined || typeof c.total === 'number') &&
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
  const adopt = (kept: unknown): ModelListsState | null => {
    if (!kept || typeof kept !== 'object') return null;
    const good: ModelListsState = {};
    for (const [id, list] of Object.entries(kept)) {
      if (isCachedList(list)) good[id as ProviderId] = keptList(list.root, list.models, list.fetchedAt, list.total ?? list.models.length);
    }
    return good;
  };
  const loadKept = () =>
    (loaded ??= (async () => {
      try {
        const own = adopt(await (await open()).get<Record<string, unknown>>(LISTS_KEY));
        if (own) {
          store.setState(own);
          return;
        }
        await moveFromSettings();
      } catch {
        // nothing kept: lists are fetched
      }
    })());
  /** Lists that an earlier version kept in settings.json move to their own file, once. */
  async function moveFromSettings(): Promise<void> {
    const settings = await services.openStore(SETTINGS_FILE);
    const old = await settings.get<Record<string, unknown>>(LISTS_KEY);
    if (old === null || old === undefined) return;
    const lists = adopt(old);
    if (lists) {
      store.setState(lists);
      await keep();
    }
    await settings.set(LISTS_KEY, null);
    await settings.save();
    log('[Models] Model lists moved from settings.json to models.json');
  }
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
      if (list.models.length > MAX_KEPT_MODELS) log(`[Models] ${provider} lists ${list.models.length} models; the first ${MAX_KEPT_MODELS} are kept`);
      store.setState({ [provider]: keptList(root, list.models) });
      await keep();
      return store.getState()[provider]?.models ?? null;
    })().finally(() => inFlight.delete(name));
    inFlight.set(name, work);
    return work;
  }

  async function put(provider: ProviderId, rawRoot: string, models: ListedModel[]) {
    await loadKept();
    store.setState({ [provider]: keptList(normalizeBaseUrl(rawRoot), models) });
    await keep();
  }

  return { store, load: loadKept, refresh, put };
}
