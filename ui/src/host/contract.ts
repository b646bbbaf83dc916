// Everything a page can ask of the host, by name, with its argument and answer
// types: the host commands, the platform-service routes and the events of the
// event bus. Callers pass these symbols to the bridge (./bridge), never a
// string, so every call can be followed from here to its callers and back.
import type { ConfiguredProviderId } from '../engine/providers';

/** A host command or service route: its wire name and, as types only, its argument and answer. */
export interface Call<Kind extends 'command' | 'service', Args, Answer> {
  readonly kind: Kind;
  readonly name: string;
  /** Never set: carries the argument and answer types. */
  readonly types?: { args: Args; answer: Answer };
}

/** An event of the bus: its name and, as a type only, its payload. */
export interface BusEventName<Payload> {
  readonly name: string;
  /** Never set: carries the payload type. */
  readonly types?: { payload: Payload };
}

export type Command<Args, Answer> = Call<'command', Args, Answer>;
export type Route<Args, Answer> = Call<'service', Args, Answer>;

const command = <Args = void, Answer = null>(name: string): Command<Args, Answer> => ({ kind: 'command', name });
const route = <Args = void, Answer = null>(name: string): Route<Args, Answer> => ({ kind: 'service', name });
const event = <Payload = void>(name: string): BusEventName<Payload> => ({ name });

/** The rest of a call's parameters: none for `void`, else the one argument. */
export type ArgsOf<A> = [A] extends [void] ? [] : [args: A];

// ---- payloads and answers ----

/** The application that was frontmost before this program; the host decides whether it is a terminal. */
export interface TargetApp {
  name: string;
  terminal: boolean;
}

export type SoundType = 'start' | 'success' | 'error';

/** A format of the user's clipboard that a save could not keep, and why in words. */
export interface ClipboardLeftOut {
  format: string;
  reason: string;
}

/** CLIPBOARD (copy and paste keys) or the X PRIMARY selection (what is shown selected). */
export type ClipboardSelection = 'clipboard' | 'primary';

/**
 * Answer of `simulate_copy`: where the selected text is, null when nothing was selected.
 * `clipboardReplaced`: nothing was selected, but the copy key put something else (the
 * current line) on the clipboard, which the user's clipboard must replace again.
 */
export interface CopyAnswer {
  selection: ClipboardSelection | null;
  clipboardReplaced?: boolean;
}

/** Answer of `simulate_terminal_replace`. */
export interface TerminalReplaceAnswer {
  pasted: boolean;
}

export type ShortcutState = 'Pressed' | 'Released';

export interface HttpRequestArgs {
  /** Names the transfer for `http.cancel`. */
  id: string;
  method: string;
  url: string;
  headers: Record<string, string>;
  body: string | null;
  /** Per-request time-out in milliseconds; 0 means none. */
  timeoutMs: number;
}

export interface HttpResponse {
  status: number;
  /** Header names lower-cased. */
  headers: Record<string, string>;
  body: string;
}

/**
 * Arguments of `http.stream`: those of `http.request`, plus a bound on the body.
 * The id names the transfer for `http.cancel` and in every push.
 */
export interface HttpStreamArgs extends HttpRequestArgs {
  /** The host ends the transfer with code "too_large" past this many body bytes; 0: no bound. */
  maxBytes: number;
}

/**
 * What the host pushes, as event "http-stream", to the page that called
 * `http.stream` (to that page only), in this order for one id:
 * - `head` once, when the status line and headers are in;
 * - `data` for each piece of the body as it arrives (not buffered whole), the
 *   bytes as UTF-8 text; a sequence cut at a piece's end waits for the next piece;
 * - exactly one of `end` (the body is complete) or `error` (the transfer failed:
 *   before the head, or in the middle of the body; `code` as for http.request,
 *   or "too_large"). Nothing follows it.
 * `http.cancel` with the id ends the transfer with an `error` of code "cancelled".
 */
export type HttpStreamPush =
  | { id: string; kind: 'head'; status: number; headers: Record<string, string> }
  | { id: string; kind: 'data'; text: string }
  | { id: string; kind: 'end' }
  | { id: string; kind: 'error'; error: string; code?: HttpFailure | 'too_large' };

/** One role of the app (shortcuts, synthesized keys, ...) and the backend that serves it. */
export interface RoleBackend {
  role: string;
  /** Empty when nothing serves the role. */
  backend: string;
  /** What was passed over, and why. */
  missing: string;
  /** Served by a stand-in that gives the user less. */
  fallback: boolean;
}

export interface DesktopBackends {
  /** One line naming what this desktop does not give; empty when it gives everything. */
  summary: string;
  roles: RoleBackend[];
  /** What the user can do to get more on this desktop (turn on the GNOME Shell extension); empty: nothing. */
  advice?: string;
  /** What cancels a running flow: Escape from any window, the tray's item, or neither (only the app's windows). */
  cancel?: 'escape' | 'tray' | 'none';
  /**
   * Whether the loading window takes the focus when shown (GNOME on Wayland,
   * which has no overlay layer): a flow then shows it only after the copy and
   * hides it before the paste.
   */
  indicatorTakesFocus?: boolean;
}

/**
 * The host's error kinds as they reach a page, in HostError.code (the host's
 * `error_kind_code`; a test keeps the two lists equal). A failure of no
 * particular kind has no code.
 */
export const HOST_ERROR_CODES = [
  'timeout',
  'connect',
  'cancelled',
  'other',
  'start',
  'permission',
  'no_target',
  'keyring_unavailable',
  'keyring_timeout',
  'in_use',
  'too_large',
  'desktop_bound',
  'bad_url',
  'keyring_locked',
] as const;
export type HostErrorCode = (typeof HOST_ERROR_CODES)[number];

export function isHostErrorCode(code: unknown): code is HostErrorCode {
  return (HOST_ERROR_CODES as readonly unknown[]).includes(code);
}

/**
 * Kinds of credential-store failure, in HostError.code: no Secret Service on the
 * session, a keyring that did not unlock (its prompt dismissed or failed), or no answer within the host's limit.
 * Any other failure has no code. A failed read means "could not read", never "no key".
 */
export type KeyringFailure = Extract<HostErrorCode, 'keyring_unavailable' | 'keyring_timeout' | 'keyring_locked'>;
const KEYRING_FAILURES: readonly KeyringFailure[] = ['keyring_unavailable', 'keyring_timeout', 'keyring_locked'];

export function isKeyringFailure(code: unknown): code is KeyringFailure {
  return (KEYRING_FAILURES as readonly unknown[]).includes(code);
}

/**
 * Kinds of transfer failure, in HostError.code. "bad_url": the host refused the
 * address (not http or https, not a URL, a redirect to such, a line break in the
 * domain); its message says why, and the same request would be refused again.
 */
export type HttpFailure = Extract<HostErrorCode, 'connect' | 'timeout' | 'cancelled' | 'other' | 'bad_url'>;

/**
 * Providers whose API root is a configuration value (the custom provider's is
 * a setting): the ids of the engine's catalog. The host passes on whatever
 * plain ids the configuration file names.
 */
export type ProviderKey = ConfiguredProviderId;

/** Configuration values supplied with the app (overridable by the user's config.json). */
export interface ConfigValues {
  /** API root per provider, overriding the catalog's; a provider may be missing. */
  apiRoots: Partial<Record<ProviderKey, string>>;
  /** Base address of the app's own translation service, no trailing slash; "" when not available. */
  apiUrl: string;
  domain: string;
  appName: string;
  /** The built-in provider's shared key in base64; "" when not available. */
  builtinKey: string;
  /** Key page per provider, overriding the catalog's; a provider may be missing. */
  keyPages: Partial<Record<ProviderKey, string>>;
  /** Bound of each provider attempt and of the service request, in milliseconds (default 30000). */
  requestTimeoutMs?: number;
  /** What was wrong with the user's config.json (a member skipped, the file ignored), one sentence each. */
  warnings?: string[];
}

/** Payload of "translation-result", members in this order. */
export interface TranslationResult {
  original: string;
  translated: string;
  sourceLang: string;
  targetLang: string;
  /**
   * Absent or "complete": the whole answer. "streaming": the text so far, more
   * follows. "incomplete": the answer stopped in the middle; this is all there is.
   */
  state?: 'streaming' | 'complete' | 'incomplete';
  /** Why the translation is shown here instead of pasted (the popup shows it under the text). */
  warning?: string;
  /** A line on how the answer was made (the offline provider's pair and how it found the source language). */
  note?: string;
}

/** Answer of `offline.modes`: Apertium on this computer, read afresh on every call. */
export interface OfflineModes {
  /** Whether the apertium program is on PATH. */
  installed: boolean;
  /** Apertium's data folder; its modes/ holds one file per installed direction. */
  dataDir: string;
  /** The installed modes ("eng-spa", "spa-eng_US"), sorted. */
  modes: string[];
  /** The desktop session's language from the locale ("es"); "" for C or none. */
  desktopLanguage: string;
}

/** Arguments of `offline.translate`. */
export interface OfflineTranslateArgs {
  /** Names the run for `offline.cancel`. */
  id: string;
  mode: string;
  text: string;
  /** The host stops apertium (its whole process group) after this long. */
  timeoutMs: number;
  /** Keep the "*word" marks of unknown words (Auto-detect counts them). */
  keepMarks: boolean;
}

/** Payload of "popup-rendered": the texts of the result the popup's page now holds. */
export type PopupRendered = Pick<TranslationResult, 'original' | 'translated'>;

/** The built-in actions' flows, as their shortcuts and the command line name them. */
export type FlowName = 'translate' | 'popup' | 'enhance' | 'screen-area';

/** Answer of "screen.read_area": the text read in the area the user picked. */
export interface ScreenReading {
  /** Empty: the area holds no text. */
  text: string;
  /** The language most words were read in (a language code), or "". */
  language: string;
  /** The Tesseract language packs used ("eng+deu"). */
  packs: string;
  /** How the area was scaled before reading (2: small text doubled). */
  scale: number;
  /** The reading was stopped at its time bound; the text is what was read by then. */
  cutShort: boolean;
}

/** Answer of "speech.status". */
export interface SpeechStatus {
  available: boolean;
  /** "speech-dispatcher" or "espeak-ng". */
  engine: string;
  /** Why nothing can speak, in words for the user. */
  reason: string;
}

/** One finished flow as the history keeps it (members of `history.add`'s entry, plus `id`). */
export interface HistoryEntry {
  id: number;
  original: string;
  result: string;
  /** The action's name as the user sees it. */
  action: string;
  sourceLang: string;
  targetLang: string;
  provider: string;
  model: string;
  /** The application the text came from ("" when unknown). */
  app: string;
  terminal: boolean;
  /** When the flow started, ms since the epoch. */
  createdAt: number;
  durationMs: number;
}

export type NewHistoryEntry = Omit<HistoryEntry, 'id'>;

/** How much the history keeps; 0: no limit. */
export interface HistoryKeep {
  entries: number;
  days: number;
}

/** A page of `history.search`, newest first. */
export interface HistoryPage {
  entries: HistoryEntry[];
  /** Entries matching the search in all. */
  total: number;
}

/** Whether the history is being kept, and where. */
export interface HistoryStatus {
  /** The database file. */
  path: string;
  /** False when entries cannot be written (a read-only folder, a full disk); `reason` says why. */
  kept: boolean;
  reason: string;
  /** A damaged or foreign file found at start and kept under this name; "" when none. */
  setAside: string;
}

/** Payload of "run-flow": a built-in action's flow, or an action by its name (`quillbox --action NAME`). */
export type RunFlowRequest = { flow: FlowName; name?: undefined } | { flow: 'action'; name: string };

/** Payload of "loading-status". */
export interface LoadingStatus {
  status: 'loading' | 'done' | 'error';
  isEnhancing?: boolean;
}

// ---- host commands ----

export const commands = {
  showSettingsWindow: command('show_settings_window'),
  hideSettingsWindow: command('hide_settings_window'),
  showPopup: command('show_popup'),
  hidePopup: command('hide_popup'),
  /** The pipeline always passes null for both: the host places the window. */
  showLoading: command<{ x: number | null; y: number | null }>('show_loading'),
  hideLoading: command('hide_loading'),
  playSound: command<{ soundType: SoundType }>('play_sound'),
  /** Remembers the frontmost application; answers its name. */
  saveActiveApp: command<void, string>('save_active_app'),
  getTargetApp: command<void, TargetApp>('get_target_app'),
  /** Makes the target give up its selection; answers where it is (null: nothing selected). */
  simulateCopy: command<void, CopyAnswer>('simulate_copy'),
  /** Pastes into the target with the application's paste keys (Shift+Insert in a terminal). */
  simulatePaste: command('simulate_paste'),
  /** Replaces a terminal's input line with the paste; `pasted` false when the terminal was left alone. */
  simulateTerminalReplace: command<void, TerminalReplaceAnswer>('simulate_terminal_replace'),
} as const;

// ---- platform-service routes ----

type File = { file: string };

export const routes = {
  clipboard: {
    /** The host gives up after 5 s; `selection` defaults to "clipboard". */
    readText: route<{ selection?: ClipboardSelection }, string>('clipboard.read_text'),
    writeText: route<{ text: string; selection?: ClipboardSelection }>('clipboard.write_text'),
    /**
     * Keeps a copy of the clipboard's contents (its formats) for `restore`; the
     * formats it could not keep (no answer in time, too large, refused) are
     * left out and listed with the reason. An older host answers null.
     */
    save: route<void, { leftOut: ClipboardLeftOut[] } | null>('clipboard.save'),
    /**
     * Puts the saved contents back once the text last written was fetched, or at
     * once with `now` (the flow ended before its paste); false when it did not.
     */
    restore: route<{ now?: boolean }, boolean>('clipboard.restore'),
  },
  store: {
    /** A missing file is an empty store; a damaged one fails (the host keeps it aside). */
    open: route<File>('store.open'),
    get: route<File & { key: string }, unknown>('store.get'),
    set: route<File & { key: string; value: unknown }>('store.set'),
    save: route<File>('store.save'),
  },
  /** Failures carry `code` "keyring_unavailable", "keyring_locked" or "keyring_timeout" when known (see KeyringFailure). */
  credentials: {
    get: route<{ account: string }, string | null>('credentials.get'),
    set: route<{ account: string; secret: string }>('credentials.set'),
    delete: route<{ account: string }>('credentials.delete'),
  },
  /** A registered accelerator's presses arrive as "shortcut" pushes (see ./transport). */
  shortcuts: {
    register: route<{ accelerator: string }>('shortcuts.register'),
    unregister: route<{ accelerator: string }>('shortcuts.unregister'),
    unregisterAll: route('shortcuts.unregister_all'),
    isRegistered: route<{ accelerator: string }, boolean>('shortcuts.is_registered'),
  },
  http: {
    request: route<HttpRequestArgs, HttpResponse>('http.request'),
    /**
     * Starts a transfer whose answer arrives piece by piece as "http-stream"
     * pushes (see HttpStreamPush). Answers null once the transfer is under way;
     * fails at once when refused up front. A host without it answers
     * "Unknown service route: http.stream", and the page falls back to http.request.
     */
    stream: route<HttpStreamArgs>('http.stream'),
    cancel: route<{ id: string }>('http.cancel'),
  },
  opener: {
    openUrl: route<{ url: string }>('opener.open_url'),
  },
  autostart: {
    enable: route('autostart.enable'),
    disable: route('autostart.disable'),
    isEnabled: route<void, boolean>('autostart.is_enabled'),
  },
  config: {
    get: route<void, ConfigValues>('config.get'),
  },
  /** While a flow runs the host grabs Escape and offers "Cancel translation" in the tray menu. */
  flow: {
    setRunning: route<{ running: boolean }>('flow.set_running'),
  },
  /**
   * The history of finished flows (SQLite in the data folder). Texts over 1 MB
   * are refused with code "too_large"; a search never fails on its syntax.
   */
  history: {
    add: route<{ entry: NewHistoryEntry; keep: HistoryKeep }, { id: number }>('history.add'),
    search: route<{ query: string; limit: number; offset: number }, HistoryPage>('history.search'),
    remove: route<{ id: number }>('history.delete'),
    clear: route('history.clear'),
    /** Writes every entry to a JSON file in the data folder; answers its path and count. */
    export: route<void, { path: string; count: number }>('history.export'),
    /** Applies the limits now (a settings change). */
    prune: route<{ keep: HistoryKeep }>('history.prune'),
    status: route<void, HistoryStatus>('history.status'),
  },
  /**
   * Offline translation through Apertium. `translate` fails with a plain
   * sentence (code "timeout", "too_large", "start" or "cancelled" where it
   * applies); `cancel` ends a run at once.
   */
  offline: {
    modes: route<void, OfflineModes>('offline.modes'),
    translate: route<OfflineTranslateArgs, { text: string }>('offline.translate'),
    cancel: route<{ id: string }>('offline.cancel'),
  },
  /** The File menu's "Quit": only hides the window where the tray's menu offers "Quit"; otherwise quits ("quit-requested" first). */
  app: {
    quit: route('app.quit'),
    /** What this desktop session gives each role of the app. */
    backends: route<void, DesktopBackends>('app.backends'),
    /** GNOME without the app's extension: installs it for the user and enables it; the text for the user. */
    turnOnExtension: route<void, string>('app.turn_on_extension'),
  },
  /**
   * The user drags a rectangle over the screen (Escape cancels: code
   * "cancelled"); the host reads its text with the language packs of
   * `sourceLang` ("auto": the script it sees). A missing pack fails naming the
   * Debian package to install.
   */
  screen: {
    readArea: route<{ sourceLang: string }, ScreenReading>('screen.read_area'),
  },
  /** Reading text aloud on this machine; `speak` answers once the reading has ended or was stopped. */
  speech: {
    status: route<void, SpeechStatus>('speech.status'),
    speak: route<{ text: string; language: string }>('speech.speak'),
    stop: route('speech.stop'),
  },
  notification: {
    isPermissionGranted: route<void, boolean>('notification.is_permission_granted'),
    requestPermission: route<void, 'granted' | 'denied'>('notification.request_permission'),
    notify: route<{ title: string; body?: string }>('notification.notify'),
  },
} as const;

// ---- events of the bus ----

export const events = {
  /** Pipeline (popup mode) → popup view. */
  translationResult: event<TranslationResult>('translation-result'),
  /** Popup view → settings page: send the last result again. */
  translationResultRequest: event('translation-result-request'),
  /** Popup view → settings page: this result is in the popup's page, which may now be shown. */
  popupRendered: event<PopupRendered>('popup-rendered'),
  /** Pipeline → loading view. */
  loadingStatus: event<LoadingStatus>('loading-status'),
  /** Loading view, Escape or the tray menu → settings page: cancel the running flow. */
  translationCancel: event('translation-cancel'),
  /** Host → every page on "Quit"; the host waits a short while for "quit-ready". */
  quitRequested: event<Record<string, never>>('quit-requested'),
  /** Settings page → host: pending settings are written; the host may exit. */
  quitReady: event<Record<string, never>>('quit-ready'),
  /** Host → the page that called http.stream only: the transfer's head, pieces and end. */
  httpStream: event<HttpStreamPush>('http-stream'),
  /** Host → settings page: run a flow asked for on the command line, as its shortcut would. */
  runFlow: event<RunFlowRequest>('run-flow'),
  /** Popup view → settings page: translate the popup's (edited) original again, into the popup. */
  popupRetranslate: event<{ text: string }>('popup-retranslate'),
  /** Settings page → host: its settings are loaded and it listens for "run-flow". */
  flowsReady: event<Record<string, never>>('flows-ready'),
  /** Settings page → host: its first frame is painted (or its window starts hidden); the host makes the flows' windows. */
  settingsPainted: event<Record<string, never>>('settings-painted'),
} as const;
