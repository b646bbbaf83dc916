// Typed wrappers over the platform-service routes. The engine and views use
// these; only ./bridge knows how they are carried.
import { HostError, onShortcutEvent, service } from './bridge';

export const clipboard = {
  readText: () => service<string>('clipboard.read_text'),
  writeText: (text: string) => service<null>('clipboard.write_text', { text }).then(() => undefined),
};

/** A JSON key-value store file in the per-user data directory. */
export interface Store {
  readonly file: string;
  get<T = unknown>(key: string): Promise<T | null>;
  set(key: string, value: unknown): Promise<void>;
  save(): Promise<void>;
}

/**
 * Opens a store file by name; a missing file is an empty store. Rejects when the
 * file exists but cannot be read or parsed (the host keeps the damaged file aside).
 */
export async function openStore(file: string): Promise<Store> {
  await service('store.open', { file });
  return {
    file,
    get: <T>(key: string) => service<T | null>('store.get', { file, key }),
    set: (key, value) => service('store.set', { file, key, value }).then(() => undefined),
    save: () => service('store.save', { file }).then(() => undefined),
  };
}

export const credentials = {
  get: (account: string) => service<string | null>('credentials.get', { account }),
  set: (account: string, secret: string) => service('credentials.set', { account, secret }).then(() => undefined),
  delete: (account: string) => service('credentials.delete', { account }).then(() => undefined),
};

export type ShortcutState = 'Pressed' | 'Released';
export interface ShortcutEvent {
  shortcut: string;
  state: ShortcutState;
}

const shortcutHandlers = new Map<string, (e: ShortcutEvent) => void>();
function dispatchShortcut(accelerator: string, state: ShortcutState) {
  shortcutHandlers.get(accelerator)?.({ shortcut: accelerator, state });
}

export const globalShortcut = {
  async register(accelerator: string, handler: (e: ShortcutEvent) => void): Promise<void> {
    onShortcutEvent(dispatchShortcut);
    await service('shortcuts.register', { accelerator });
    shortcutHandlers.set(accelerator, handler);
  },
  async unregister(accelerator: string): Promise<void> {
    await service('shortcuts.unregister', { accelerator });
    shortcutHandlers.delete(accelerator);
  },
  async unregisterAll(): Promise<void> {
    await service('shortcuts.unregister_all');
    shortcutHandlers.clear();
  },
  isRegistered: (accelerator: string) => service<boolean>('shortcuts.is_registered', { accelerator }),
};

export interface HttpRequest {
  method: string;
  url: string;
  headers?: Record<string, string>;
  body?: string | null;
  /** Per-request time-out in milliseconds; 0 or absent means none. */
  timeoutMs?: number;
}

export interface HttpResponse {
  status: number;
  /** Header names lower-cased. */
  headers: Record<string, string>;
  body: string;
}

/** Kinds of transfer failure, in HostError.code. */
export type HttpFailure = 'connect' | 'timeout' | 'cancelled' | 'other';

let nextRequestId = 1;

/**
 * Sends one request through the host's HTTP client. Aborting `signal` cancels the
 * transfer at once; the promise then rejects with a HostError whose code is "cancelled".
 */
export async function httpRequest(request: HttpRequest, signal?: AbortSignal): Promise<HttpResponse> {
  if (signal?.aborted) throw new HostError('Request cancelled', 'cancelled');
  const id = `r${nextRequestId++}`;
  const onAbort = () => {
    void service('http.cancel', { id }).catch(() => undefined);
  };
  signal?.addEventListener('abort', onAbort, { once: true });
  try {
    return await service<HttpResponse>('http.request', {
      id,
      method: request.method,
      url: request.url,
      headers: request.headers ?? {},
      body: request.body ?? null,
      timeoutMs: request.timeoutMs ?? 0,
    });
  } finally {
    signal?.removeEventListener('abort', onAbort);
  }
}

export const opener = {
  openUrl: (url: string) => service('opener.open_url', { url }).then(() => undefined),
};

export const autostart = {
  enable: () => service('autostart.enable').then(() => undefined),
  disable: () => service('autostart.disable').then(() => undefined),
  isEnabled: () => service<boolean>('autostart.is_enabled'),
};

export type ProviderKey = 'builtin' | 'openai' | 'openrouter' | 'groq' | 'gemini';

/** Configuration values supplied with the app (overridable by the user's config.json). */
export interface ConfigValues {
  apiRoots: Record<ProviderKey, string>;
  /** Base address of the app's own translation service, no trailing slash; "" when not available. */
  apiUrl: string;
  domain: string;
  appName: string;
  /** The built-in provider's shared key in base64; "" when not available. */
  builtinKey: string;
  /** Key page per provider; a provider may be missing. */
  keyPages: Partial<Record<ProviderKey, string>>;
}

let configPromise: Promise<ConfigValues> | null = null;
/** The configuration values, fetched once per page. */
export function getConfig(): Promise<ConfigValues> {
  if (!configPromise) {
    configPromise = service<ConfigValues>('config.get');
    configPromise.catch(() => {
      configPromise = null;
    });
  }
  return configPromise;
}
/** Forgets the cached configuration (tests). */
export function resetConfigCache(): void {
  configPromise = null;
}
