// An in-memory host for tests, and for the dev server when asked for (`?fake`).
// One consistent world: commands, clipboard, store files, keyring, shortcuts,
// HTTP, configuration, opener and login item, with every call recorded.
// Never part of a production build (see assets.test.ts).
import { type CallKind, type HostMessage, HostError, type Transport } from '../host/transport';
import type {
  ConfigValues,
  DesktopBackends,
  HistoryEntry,
  HistoryStatus,
  HttpRequestArgs,
  HttpResponse,
  HttpStreamPush,
  ScreenReading,
  SpeechStatus,
  TargetApp,
} from '../host/contract';

export interface RecordedCall {
  kind: CallKind;
  name: string;
  args: Record<string, unknown>;
  /** Date.now() when the call arrived (follows fake timers). */
  at: number;
}

export interface FakeHttpRequest extends HttpRequestArgs {
  /** Resolves when the page cancels this request. */
  cancelled: Promise<void>;
}

export type Handler = (args: Record<string, any>) => unknown | Promise<unknown>;

/**
 * A streamed answer as a test programs it: the head, the body's pieces (each
 * after `delayMs` of fake time, 0 when absent), and how the transfer ends:
 * complete, failed in the middle (a cut), or never (held open).
 */
export interface FakeStream {
  status?: number;
  headers?: Record<string, string>;
  pieces: (string | { text: string; delayMs: number })[];
  end?: 'end' | 'hang' | { error: string; code?: string };
}

/**
 * The credential store as the host sees it: working, absent (no Secret Service,
 * or its prompt refused), or locked (waits for an unlock, then gives up at the
 * host's limit).
 */
export type KeyringState = 'ok' | 'unavailable' | 'locked' | 'unlock-refused';

/** The host's limit on one credential-store call. */
export const KEYRING_LIMIT_MS = 30_000;
/** How long the host waits for "quit-ready" after "quit-requested". */
export const QUIT_WAIT_MS = 1500;

export interface FakeHost {
  transport: Transport;
  calls: RecordedCall[];
  /** Overrides of command or service behaviour by name; throw a string or HostError to fail. */
  handlers: Map<string, Handler>;
  /** CLIPBOARD, PRIMARY, and what `clipboard.save` kept (null: nothing). */
  clipboard: { text: string; primary: string; saved: string | null };
  /** Store files as the host would write them: file name → saved object. */
  storeFiles: Map<string, Record<string, unknown>>;
  credentials: Map<string, string>;
  keyring: { state: KeyringState };
  shortcuts: Set<string>;
  opened: string[];
  autostart: { enabled: boolean };
  config: ConfigValues;
  /** Answers http.request; the default answers 404. */
  http: (req: FakeHttpRequest) => HttpResponse | Promise<HttpResponse>;
  /**
   * Whether http.request ends a transfer at its timeoutMs with a "timeout"
   * failure, as the host does (false: a host that lets transfers run on).
   */
  httpHonoursTimeouts: boolean;
  /** Whether http.cancel ends the transfer (false: its answer still arrives). */
  httpHonoursCancel: boolean;
  /** Whether the host has the http.stream route (false: "Unknown service", as an older host). */
  httpStreams: boolean;
  /**
   * Answers http.stream. The default answers from `http` in one piece, as a
   * server that does not stream would.
   */
  stream: (req: FakeHttpRequest & { maxBytes: number }) => FakeStream | Promise<FakeStream>;
  /** The last flow.set_running value. */
  flowRunning: boolean;
  /**
   * Whether a popup page answers each "translation-result" with
   * "popup-rendered", as the popup window's page does (false: no popup page).
   */
  popupRenders: boolean;
  /**
   * Apertium as `offline.modes` and `offline.translate` see it: not installed
   * unless a test says otherwise; `translate` answers a run (throw to fail it);
   * `cancelled` lists the ids `offline.cancel` named.
   */
  offline: {
    installed: boolean;
    modes: string[];
    desktopLanguage: string;
    translate: (run: { mode: string; text: string; keepMarks: boolean; timeoutMs: number }) => string | Promise<string>;
    cancelled: string[];
  };
  /** Desktop notifications shown, in order. */
  notifications: { title: string; body?: string }[];
  /** The history's entries, oldest first, and what `history.status` answers. */
  history: { entries: HistoryEntry[]; status: HistoryStatus };
  /** What `screen.read_area` answers: a reading, or a failure (a HostError with code "cancelled" for Escape). */
  screenArea: ScreenReading | HostError;
  /**
   * Speech: what `speech.status` answers, what was spoken, and whether a
   * reading runs (`speech.speak` answers once `speech.stop` ends it, or at once
   * when `speechEndsAtOnce`).
   */
  speech: { status: SpeechStatus; spoken: { text: string; language: string }[]; speaking: boolean; endsAtOnce: boolean };
  /** What `app.backends` answers: an X11 desktop that gives every role, unless a test says otherwise. */
  desktop: DesktopBackends;
  /**
   * "Quit" from the tray: sends "quit-requested" and waits for "quit-ready" at
   * most QUIT_WAIT_MS; resolves with what ended the wait.
   */
  quit(): Promise<'ready' | 'timed-out'>;
  /** Delivers a global-shortcut event as the host would. */
  pressShortcut(accelerator: string, state?: 'Pressed' | 'Released'): void;
  /** Delivers an event as if another window emitted it. */
  deliverEvent(event: string, payload?: unknown): void;
  /** Calls of one name, in order. */
  callsOf(name: string): RecordedCall[];
  /** Names of command calls, in order. */
  commandNames(): string[];
}

export const FAKE_CONFIG: ConfigValues = {
  apiRoots: {
    builtin: 'http://127.0.0.1:9/groq/openai/v1',
    openai: 'http://127.0.0.1:9/openai/v1',
    openrouter: 'http://127.0.0.1:9/openrouter/api/v1',
    groq: 'http://127.0.0.1:9/groq/openai/v1',
    gemini: 'http://127.0.0.1:9/gemini/v1beta/openai',
  },
  apiUrl: 'http://127.0.0.1:9/service',
  domain: 'lumotranslate.app',
  appName: 'LumoTranslate',
  // base64 of a 56-character test key
  builtinKey: btoa('gsk_' + 'x'.repeat(52)),
  requestTimeoutMs: 30_000,
  keyPages: {
    openai: 'https://platform.openai.com/api-keys',
    openrouter: 'https://openrouter.ai/keys',
    groq: 'https://console.groq.com/keys',
    gemini: 'https://aistudio.google.com/apikey',
  },
};

export function createFakeHost(): FakeHost {
  let receiver: ((m: HostMessage) => void) | null = null;
  const pendingCancels = new Map<string, () => void>();
  const memoryStores = new Map<string, Record<string, unknown>>();
  let quitWaiter: (() => void) | null = null;
  let endSpeech: (() => void) | null = null;

  /** Runs a credential-store call in the keyring's present state. */
  function keyring<T>(call: () => T): T | Promise<T> {
    switch (host.keyring.state) {
      case 'ok':
        return call();
      case 'unavailable':
        throw new HostError('No Secret Service is running on this session', 'keyring_unavailable');
      case 'unlock-refused':
        throw new HostError('The keyring did not unlock: API keys cannot be read or saved until it is unlocked', 'keyring_locked');
      case 'locked':
        return new Promise<T>((_, reject) =>
          setTimeout(() => reject(new HostError('The keyring did not answer in time', 'keyring_timeout')), KEYRING_LIMIT_MS),
        );
    }
  }

  const host: FakeHost = {
    transport: null as unknown as Transport,
    calls: [],
    handlers: new Map(),
    clipboard: { text: '', primary: '', saved: null },
    storeFiles: new Map(),
    credentials: new Map(),
    keyring: { state: 'ok' },
    shortcuts: new Set(),
    opened: [],
    autostart: { enabled: false },
    config: structuredClone(FAKE_CONFIG),
    http: () => ({ status: 404, headers: {}, body: '' }),
    httpHonoursTimeouts: true,
    httpHonoursCancel: true,
    httpStreams: true,
    stream: async (req) => {
      const answer = await host.http(req);
      return { status: answer.status, headers: answer.headers, pieces: [answer.body], end: 'end' };
    },
    flowRunning: false,
    popupRenders: true,
    offline: {
      installed: false,
      modes: [],
      desktopLanguage: '',
      translate: () => {
        throw new HostError('Apertium is not installed: install the Debian package apertium.', 'start');
      },
      cancelled: [],
    },
    notifications: [],
    history: { entries: [], status: { path: '/data/history.db', kept: true, reason: '', setAside: '' } },
    screenArea: { text: '', language: '', packs: 'eng', scale: 1, cutShort: false },
    speech: { status: { available: true, engine: 'espeak-ng', reason: '' }, spoken: [], speaking: false, endsAtOnce: false },
    desktop: {
      summary: '',
      roles: [
        { role: 'shortcuts', backend: 'x11-grab', missing: '', fallback: false },
        { role: 'synthesized keys', backend: 'xtest', missing: '', fallback: false },
      ],
    },
    quit() {
      return new Promise((resolve) => {
        const timer = setTimeout(() => {
          quitWaiter = null;
          resolve('timed-out');
        }, QUIT_WAIT_MS);
        quitWaiter = () => {
          clearTimeout(timer);
          quitWaiter = null;
          resolve('ready');
        };
        receiver?.({ type: 'event', event: 'quit-requested', payload: {} });
      });
    },
    pressShortcut(accelerator, state = 'Pressed') {
      if (host.shortcuts.has(accelerator)) receiver?.({ type: 'shortcut', accelerator, state });
    },
    deliverEvent(event, payload) {
      receiver?.({ type: 'event', event, payload });
    },
    callsOf(name) {
      return host.calls.filter((c) => c.name === name);
    },
    commandNames() {
      return host.calls.filter((c) => c.kind === 'command').map((c) => c.name);
    },
  };

  const defaults: Record<string, Handler> = {
    get_target_app: (): TargetApp => ({ name: 'TextEdit', terminal: false }),
    save_active_app: () => 'TextEdit',
    // The copy found the selection on the clipboard (tests put it there).
    simulate_copy: () => ({ selection: 'clipboard' }),
    simulate_terminal_replace: () => ({ pasted: true }),
    'clipboard.read_text': (a) => (a?.selection === 'primary' ? host.clipboard.primary : host.clipboard.text),
    'clipboard.write_text': (a) => {
      if (a.selection === 'primary') host.clipboard.primary = String(a.text);
      else host.clipboard.text = String(a.text);
      return null;
    },
    'clipboard.save': () => {
      host.clipboard.saved = host.clipboard.text;
      return { leftOut: [] };
    },
    'clipboard.restore': () => {
      if (host.clipboard.saved === null) return false;
      host.clipboard.text = host.clipboard.saved;
      host.clipboard.saved = null;
      return true;
    },
    'store.open': (a) => {
      if (!memoryStores.has(a.file)) memoryStores.set(a.file, structuredClone(host.storeFiles.get(a.file) ?? {}));
      return null;
    },
    'store.get': (a) => {
      const s = memoryStores.get(a.file) ?? host.storeFiles.get(a.file) ?? {};
      return a.key in s ? structuredClone(s[a.key]) : null;
    },
    'store.set': (a) => {
      if (!memoryStores.has(a.file)) memoryStores.set(a.file, {});
      memoryStores.get(a.file)![a.key] = structuredClone(a.value);
      return null;
    },
    'store.save': (a) => {
      host.storeFiles.set(a.file, structuredClone(memoryStores.get(a.file) ?? {}));
      return null;
    },
    'credentials.get': (a) => keyring(() => host.credentials.get(a.account) ?? null),
    'credentials.set': (a) =>
      keyring(() => {
        host.credentials.set(a.account, a.secret);
        return null;
      }),
    'credentials.delete': (a) =>
      keyring(() => {
        host.credentials.delete(a.account);
        return null;
      }),
    'shortcuts.register': (a) => {
      if (host.shortcuts.has(a.accelerator)) throw new HostError(`Shortcut already registered: ${a.accelerator}`);
      host.shortcuts.add(a.accelerator);
      return null;
    },
    'shortcuts.unregister': (a) => {
      host.shortcuts.delete(a.accelerator);
      return null;
    },
    'shortcuts.unregister_all': () => {
      host.shortcuts.clear();
      return null;
    },
    'shortcuts.is_registered': (a) => host.shortcuts.has(a.accelerator),
    'http.request': (a) =>
      new Promise((resolve, reject) => {
        let onCancel!: () => void;
        const cancelled = new Promise<void>((r) => (onCancel = r));
        let timer: ReturnType<typeof setTimeout> | undefined;
        const end = (failure: HostError) => {
          clearTimeout(timer);
          pendingCancels.delete(a.id);
          onCancel();
          reject(failure);
        };
        pendingCancels.set(a.id, () => {
          if (host.httpHonoursCancel) end(new HostError('Request cancelled', 'cancelled'));
        });
        if (host.httpHonoursTimeouts && a.timeoutMs > 0) {
          timer = setTimeout(() => end(new HostError('Operation timed out', 'timeout')), a.timeoutMs);
        }
        Promise.resolve()
          .then(() => host.http({ ...(a as any), cancelled }))
          .then(resolve, reject)
          .finally(() => {
            clearTimeout(timer);
            pendingCancels.delete(a.id);
          });
      }),
    'http.stream': (a) => {
      if (!host.httpStreams) throw new HostError('Unknown service route: http.stream');
      const push = (payload: HttpStreamPush) => receiver?.({ type: 'event', event: 'http-stream', payload });
      let onCancel!: () => void;
      const cancelled = new Promise<void>((r) => (onCancel = r));
      let over = false;
      const end = (last: HttpStreamPush) => {
        if (over) return;
        over = true;
        pendingCancels.delete(a.id);
        onCancel();
        push(last);
      };
      pendingCancels.set(a.id, () => end({ id: a.id, kind: 'error', error: 'Request cancelled', code: 'cancelled' }));
      // Pushed from the next task on, as the host does; no time passes.
      void Promise.resolve().then(async () => {
        let script: FakeStream;
        try {
          script = await host.stream({ ...(a as any), cancelled });
        } catch (e) {
          end({ id: a.id, kind: 'error', error: e instanceof Error ? e.message : String(e), code: e instanceof HostError ? (e.code as any) : 'connect' });
          return;
        }
        if (over) return;
        push({ id: a.id, kind: 'head', status: script.status ?? 200, headers: script.headers ?? {} });
        for (const piece of script.pieces) {
          const { text, delayMs } = typeof piece === 'string' ? { text: piece, delayMs: 0 } : piece;
          if (delayMs > 0) await new Promise((r) => setTimeout(r, delayMs));
          else await Promise.resolve();
          if (over) return;
          push({ id: a.id, kind: 'data', text });
        }
        const last = script.end ?? 'end';
        if (last === 'hang') return;
        if (last === 'end') end({ id: a.id, kind: 'end' });
        else end({ id: a.id, kind: 'error', error: last.error, code: (last.code ?? 'other') as any });
      });
      return null;
    },
    'http.cancel': (a) => {
      pendingCancels.get(a.id)?.();
      return null;
    },
    'opener.open_url': (a) => {
      const url = String(a.url);
      if (!/^(https?:|mailto:|tel:)/i.test(url)) throw new HostError(`Refusing to open ${url}`);
      host.opened.push(url);
      return null;
    },
    'autostart.enable': () => ((host.autostart.enabled = true), null),
    'autostart.disable': () => ((host.autostart.enabled = false), null),
    'autostart.is_enabled': () => host.autostart.enabled,
    'config.get': () => structuredClone(host.config),
    'flow.set_running': (a) => {
      host.flowRunning = a.running === true;
      return null;
    },
    'history.add': (a) => {
      const id = (host.history.entries.at(-1)?.id ?? 0) + 1;
      host.history.entries.push({ id, ...structuredClone(a.entry) });
      return { id };
    },
    // A plain substring match stands in for the host's full-text search.
    'history.search': (a) => {
      const q = String(a.query).toLowerCase();
      const hits = [...host.history.entries]
        .reverse()
        .filter((e) => !q || e.original.toLowerCase().includes(q) || e.result.toLowerCase().includes(q));
      return { entries: structuredClone(hits.slice(a.offset ?? 0, (a.offset ?? 0) + a.limit)), total: hits.length };
    },
    'history.delete': (a) => {
      host.history.entries = host.history.entries.filter((e) => e.id !== a.id);
      return null;
    },
    'history.clear': () => ((host.history.entries = []), null),
    'history.export': () => ({ path: '/data/history-export.json', count: host.history.entries.length }),
    'history.prune': () => null,
    'history.status': () => structuredClone(host.history.status),
    'offline.modes': () => ({
      installed: host.offline.installed,
      dataDir: '/usr/share/apertium',
      modes: [...host.offline.modes],
      desktopLanguage: host.offline.desktopLanguage,
    }),
    'offline.translate': async (a) => ({
      text: await host.offline.translate({ mode: a.mode, text: a.text, keepMarks: a.keepMarks === true, timeoutMs: a.timeoutMs }),
    }),
    'offline.cancel': (a) => {
      host.offline.cancelled.push(String(a.id));
      return null;
    },
    'screen.read_area': () => {
      if (host.screenArea instanceof HostError) throw host.screenArea;
      return structuredClone(host.screenArea);
    },
    'speech.status': () => structuredClone(host.speech.status),
    'speech.speak': (a) => {
      if (!host.speech.status.available) throw new HostError(host.speech.status.reason);
      endSpeech?.();
      host.speech.spoken.push({ text: String(a.text), language: String(a.language ?? '') });
      host.speech.speaking = true;
      if (host.speech.endsAtOnce) return ((host.speech.speaking = false), null);
      return new Promise((resolve) => {
        endSpeech = () => {
          endSpeech = null;
          host.speech.speaking = false;
          resolve(null);
        };
      });
    },
    'speech.stop': () => {
      endSpeech?.();
      return null;
    },
    'app.quit': () => null,
    'app.backends': () => structuredClone(host.desktop),
    'app.turn_on_extension': () =>
      'The extension is turned on. GNOME on Wayland loads a new extension after the next log-in: log out and back in, then the shortcuts, keys and the selection work through it.',
    'notification.is_permission_granted': () => true,
    'notification.notify': (a) => {
      host.notifications.push(a.body === undefined ? { title: a.title } : { title: a.title, body: a.body });
      return null;
    },
  };

  host.transport = {
    async call(kind, name, args) {
      host.calls.push({ kind, name, args: structuredClone(args), at: Date.now() });
      if (kind === 'emit') {
        const payload = (args as { payload?: unknown }).payload;
        if (name === 'quit-ready') quitWaiter?.();
        queueMicrotask(() => receiver?.({ type: 'event', event: name, payload }));
        if (name === 'translation-result' && host.popupRenders) {
          const { original, translated } = payload as { original: string; translated: string };
          // after the result itself has been delivered
          queueMicrotask(() =>
            queueMicrotask(() => receiver?.({ type: 'event', event: 'popup-rendered', payload: { original, translated } })),
          );
        }
        return null;
      }
      const handler = host.handlers.get(name) ?? defaults[name];
      if (!handler) {
        if (kind === 'command') return null;
        throw new HostError(`Unknown service: ${name}`);
      }
      try {
        const value = await handler(args as Record<string, any>);
        return value === undefined ? null : value;
      } catch (e) {
        if (e instanceof HostError) throw e;
        throw new HostError(e instanceof Error ? e.message : String(e));
      }
    },
    onMessage(r) {
      receiver = r;
    },
  };
  return host;
}
