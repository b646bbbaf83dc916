// Typed wrappers over the platform-service routes of one host. The engine and
// the views use these; only ./bridge knows how they are carried.
import { type Host, HostError, type ShortcutEvent } from './bridge';
import {
  type ClipboardLeftOut,
  type ClipboardSelection,
  type ConfigValues,
  type DesktopBackends,
  events,
  type HistoryKeep,
  type HistoryPage,
  type HistoryStatus,
  type HttpResponse,
  type HttpStreamPush,
  type NewHistoryEntry,
  type OfflineModes,
  type OfflineTranslateArgs,
  routes,
  type ScreenReading,
} from './contract';

export type { ShortcutEvent } from './bridge';
export type { HistoryEntry, HistoryKeep, HistoryPage, HistoryStatus, NewHistoryEntry } from './contract';
export type { ConfigValues, DesktopBackends, HttpFailure, HttpResponse, OfflineModes, OfflineTranslateArgs, ProviderKey, RoleBackend } from './contract';

/** A JSON key-value store file in the per-user data directory. */
export interface Store {
  readonly file: string;
  get<T = unknown>(key: string): Promise<T | null>;
  set(key: string, value: unknown): Promise<void>;
  save(): Promise<void>;
}

export interface HttpRequest {
  method: string;
  url: string;
  headers?: Record<string, string>;
  body?: string | null;
  /** Per-request time-out in milliseconds; 0 or absent means none. */
  timeoutMs?: number;
}

/** Receives a streamed answer as it arrives. */
export interface HttpStreamReceiver {
  head(status: number, headers: Record<string, string>): void;
  data(text: string): void;
}

/** A host without the `http.stream` route; the caller sends a plain request instead. */
export const STREAM_UNSUPPORTED = 'stream_unsupported';

/** A request as the host's http routes take it. */
function wireRequest(id: string, request: HttpRequest) {
  return {
    id,
    method: request.method,
    url: request.url,
    headers: request.headers ?? {},
    body: request.body ?? null,
    timeoutMs: request.timeoutMs ?? 0,
  };
}

export interface Services {
  clipboard: {
    readText(selection?: ClipboardSelection): Promise<string>;
    writeText(text: string, selection?: ClipboardSelection): Promise<void>;
    /** Keeps the clipboard for `restore`; gives the formats it left out. */
    save(): Promise<ClipboardLeftOut[]>;
    /** `now`: at once, for a flow that never pasted; else once the pasted text was fetched. */
    restore(now?: boolean): Promise<boolean>;
  };
  /**
   * Opens a store file by name; a missing file is an empty store. Rejects when the
   * file exists but cannot be read or parsed (the host keeps the damaged file aside).
   */
  openStore(file: string): Promise<Store>;
  credentials: {
    get(account: string): Promise<string | null>;
    set(account: string, secret: string): Promise<void>;
    delete(account: string): Promise<void>;
  };
  globalShortcut: {
    register(accelerator: string, handler: (e: ShortcutEvent) => void): Promise<void>;
    unregister(accelerator: string): Promise<void>;
    unregisterAll(): Promise<void>;
    isRegistered(accelerator: string): Promise<boolean>;
  };
  /**
   * Sends one request through the host's HTTP client. Aborting `signal` cancels the
   * transfer at once; the promise then rejects with a HostError whose code is "cancelled".
   */
  httpRequest(request: HttpRequest, signal?: AbortSignal): Promise<HttpResponse>;
  /**
   * Sends one request whose answer the receiver gets piece by piece. Resolves
   * when the body is complete; rejects with a HostError (code as httpRequest,
   * or "too_large") when the transfer fails, also in the middle of the body,
   * and with code STREAM_UNSUPPORTED when the host has no streams.
   */
  httpStream(request: HttpRequest & { maxBytes?: number }, receiver: HttpStreamReceiver, signal?: AbortSignal): Promise<void>;
  opener: { openUrl(url: string): Promise<void> };
  autostart: {
    enable(): Promise<void>;
    disable(): Promise<void>;
    isEnabled(): Promise<boolean>;
  };
  /** Tells the host whether a cancellable flow runs (it then offers Escape and a tray item). */
  flow: { setRunning(running: boolean): Promise<void> };
  /** The text in an area of the screen the user drags over; a cancel fails with code "cancelled". */
  screen: { readArea(sourceLang: string): Promise<ScreenReading> };
  /** A desktop notification. */
  notification: { notify(title: string, body?: string): Promise<void> };
  /** The history of finished flows. */
  history: {
    add(entry: NewHistoryEntry, keep: HistoryKeep): Promise<number>;
    search(query: string, limit: number, offset?: number): Promise<HistoryPage>;
    remove(id: number): Promise<void>;
    clear(): Promise<void>;
    exportJson(): Promise<{ path: string; count: number }>;
    prune(keep: HistoryKeep): Promise<void>;
    status(): Promise<HistoryStatus>;
  };
  /** Apertium on this computer: its installed modes, one translation, a cancel. */
  offline: {
    modes(): Promise<OfflineModes>;
    translate(args: OfflineTranslateArgs): Promise<{ text: string }>;
    cancel(id: string): Promise<void>;
  };
  /** The File menu's "Quit" (the host decides whether it hides or quits). */
  app: { quit(): Promise<void>; backends(): Promise<DesktopBackends>; turnOnExtension(): Promise<string> };
  /** The configuration values, fetched once per services object; a failed fetch is tried again. */
  config(): Promise<ConfigValues>;
}

const done = () => undefined;

// Request ids name transfers within this page, whichever services object sent them.
let nextRequestId = 1;

export function createServices(host: Host): Services {
  const { service } = host;

  // One receiver per accelerator, in the host's listener registry.
  const shortcutStops = new Map<string, () => void>();
  const stopShortcut = (accelerator: string) => {
    shortcutStops.get(accelerator)?.();
    shortcutStops.delete(accelerator);
  };

  let configPromise: Promise<ConfigValues> | null = null;

  return {
    clipboard: {
      readText: (selection) => service(routes.clipboard.readText, selection ? { selection } : {}),
      writeText: (text, selection) => service(routes.clipboard.writeText, selection ? { text, selection } : { text }).then(done),
      save: () => service(routes.clipboard.save).then((r) => r?.leftOut ?? []),
      restore: (now) => service(routes.clipboard.restore, now ? { now } : {}),
    },
    async openStore(file) {
      await service(routes.store.open, { file });
      return {
        file,
        get: <T>(key: string) => service(routes.store.get, { file, key }) as Promise<T | null>,
        set: (key, value) => service(routes.store.set, { file, key, value }).then(done),
        save: () => service(routes.store.save, { file }).then(done),
      };
    },
    credentials: {
      get: (account) => service(routes.credentials.get, { account }),
      set: (account, secret) => service(routes.credentials.set, { account, secret }).then(done),
      delete: (account) => service(routes.credentials.delete, { account }).then(done),
    },
    globalShortcut: {
      async register(accelerator, handler) {
        await service(routes.shortcuts.register, { accelerator });
        stopShortcut(accelerator);
        shortcutStops.set(accelerator, host.onShortcut(accelerator, handler));
      },
      async unregister(accelerator) {
        await service(routes.shortcuts.unregister, { accelerator });
        stopShortcut(accelerator);
      },
      async unregisterAll() {
        await service(routes.shortcuts.unregisterAll);
        for (const accelerator of [...shortcutStops.keys()]) stopShortcut(accelerator);
      },
      isRegistered: (accelerator) => service(routes.shortcuts.isRegistered, { accelerator }),
    },
    async httpRequest(request, signal) {
      if (signal?.aborted) throw new HostError('Request cancelled', 'cancelled');
      const id = `r${nextRequestId++}`;
      const onAbort = () => {
        void service(routes.http.cancel, { id }).catch(done);
      };
      signal?.addEventListener('abort', onAbort, { once: true });
      try {
        return await service(routes.http.request, wireRequest(id, request));
      } finally {
        signal?.removeEventListener('abort', onAbort);
      }
    },
    async httpStream(request, receiver, signal) {
      if (signal?.aborted) throw new HostError('Request cancelled', 'cancelled');
      const id = `s${nextRequestId++}`;
      let finish!: (failure: HostError | null) => void;
      const ended = new Promise<void>((resolve, reject) => {
        finish = (failure) => (failure ? reject(failure) : resolve());
      });
      let over = false;
      const end = (failure: HostError | null) => {
        if (over) return;
        over = true;
        finish(failure);
      };
      const stopListening = await host.listen(events.httpStream, ({ payload }: { payload: HttpStreamPush }) => {
        if (over || !payload || payload.id !== id) return;
        if (payload.kind === 'head') receiver.head(payload.status, payload.headers ?? {});
        else if (payload.kind === 'data') receiver.data(String(payload.text ?? ''));
        else if (payload.kind === 'end') end(null);
        else if (payload.kind === 'error') end(new HostError(payload.error || 'Transfer failed', payload.code ?? 'other'));
      });
      const onAbort = () => {
        void service(routes.http.cancel, { id }).catch(done);
        end(new HostError('Request cancelled', 'cancelled'));
      };
      signal?.addEventListener('abort', onAbort, { once: true });
      try {
        try {
          await service(routes.http.stream, { ...wireRequest(id, request), maxBytes: request.maxBytes ?? 0 });
        } catch (e) {
          const unknown = e instanceof HostError && /^Unknown service/.test(e.message);
          end(unknown ? new HostError(e.message, STREAM_UNSUPPORTED) : e instanceof HostError ? e : new HostError(String(e)));
        }
        await ended;
      } finally {
        signal?.removeEventListener('abort', onAbort);
        stopListening();
      }
    },
    opener: {
      openUrl: (url) => service(routes.opener.openUrl, { url }).then(done),
    },
    autostart: {
      enable: () => service(routes.autostart.enable).then(done),
      disable: () => service(routes.autostart.disable).then(done),
      isEnabled: () => service(routes.autostart.isEnabled),
    },
    flow: {
      setRunning: (running) => service(routes.flow.setRunning, { running }).then(done),
    },
    screen: {
      readArea: (sourceLang) => service(routes.screen.readArea, { sourceLang }),
    },
    notification: {
      notify: (title, body) => service(routes.notification.notify, body === undefined ? { title } : { title, body }).then(done),
    },
    history: {
      add: (entry, keep) => service(routes.history.add, { entry, keep }).then((r) => r.id),
      search: (query, limit, offset = 0) => service(routes.history.search, { query, limit, offset }),
      remove: (id) => service(routes.history.remove, { id }).then(done),
      clear: () => service(routes.history.clear).then(done),
      exportJson: () => service(routes.history.export),
      prune: (keep) => service(routes.history.prune, { keep }).then(done),
      status: () => service(routes.history.status),
    },
    offline: {
      modes: () => service(routes.offline.modes),
      translate: (args) => service(routes.offline.translate, args),
      cancel: (id) => service(routes.offline.cancel, { id }).then(done),
    },
    app: {
      quit: () => service(routes.app.quit).then(done),
      backends: () => service(routes.app.backends),
      turnOnExtension: () => service(routes.app.turnOnExtension),
    },
    config() {
      if (!configPromise) {
        configPromise = service(routes.config.get);
        configPromise.catch(() => {
          configPromise = null;
        });
      }
      return configPromise;
    },
  };
}
