// What every step of a flow works on: one FlowContext per run, holding the
// host's services, AppState, the settings as they stood at the press, the
// log's tag and the cancel signal; and the memory the flows share across runs.
import type { Host } from '../../host/bridge';
import type { ClipboardSelection, HistoryEntry, SoundType, TargetApp, TranslationResult } from '../../host/contract';
import type { Services } from '../../host/services';
import type { ActionOutput, UserAction } from '../actions';
import type { ProviderId } from '../providers';
import type { AppStateStore, TranslationStatus } from '../state';
import type { Translator } from '../translate';

/** How long a flow waits for the popup's page to take its text before it shows the window anyway. */
export const POPUP_WAIT_MS = 300;
export const RESET_DELAY_MS = 2000;
/**
 * How long after a paste a selection equal to the pasted text is taken for
 * that paste (an editor that copies the current line, a second press right
 * after the first) and not translated again.
 */
export const JUST_PASTED_MS = 5000;
/** Bound of the synthesized copy and of the clipboard read. */
export const CAPTURE_BOUND_MS = 10_000;

/** `screen`: the text is read from an area of the screen the user drags over; the answer goes to the popup. */
export type Mode = 'replace' | 'popup' | 'enhance' | 'screen';

/** Bound of the screen area's pick and read: the host gives the user 120 s, the read 8 s more. */
export const SCREEN_AREA_BOUND_MS = 135_000;

/**
 * What a run does beyond its mode: a user's action, and a text given instead of
 * the selection or the screen area (a run again, the popup's edited original).
 */
export interface FlowRun {
  action?: UserAction;
  /** The text to work on; the selection is not copied, and the answer goes to the popup. */
  text?: string;
}

/** A finished flow, as the history keeps it before the store numbers and dates it. */
export type FinishedFlow = Omit<HistoryEntry, 'id' | 'createdAt'> & {
  /** When the flow started, ms since the epoch. */
  startedAt: number;
};

/** Where finished flows go; never fails and never holds a flow up. */
export interface FlowRecorder {
  record(flow: FinishedFlow): void;
}

/** What the flows are built on. */
export interface FlowDeps {
  host: Host;
  services: Pick<Services, 'clipboard' | 'flow' | 'screen'>;
  state: AppStateStore;
  translator: Translator;
  history?: FlowRecorder;
  /** Whether the loading window takes the focus when shown, as the host reports it. */
  indicatorTakesFocus?: () => boolean;
}

/**
 * What outlives one run. Each flow has an id; only the newest flow may touch
 * AppState or hide the loading window: a cancelled flow still working through
 * its last steps must not clear the handle, busy flag or window of a flow
 * started after it.
 */
export interface FlowMemory {
  lastFlowId: number;
  loadingOwner: number;
  /** The flow the host was last told runs; an older flow's end must not clear it. */
  runningOwner: number;
  runningWarned: boolean;
  lastResult: TranslationResult | null;
  /** The restore of the last replace: a newer flow keeps the clipboard only once the older flow has put it back. */
  lastRestore: Promise<unknown>;
  /** The text the last replace pasted, and when (Date.now()). */
  lastPaste: { text: string; at: number } | null;
}

export function createFlowMemory(): FlowMemory {
  return { lastFlowId: 0, loadingOwner: 0, runningOwner: 0, runningWarned: false, lastResult: null, lastRestore: Promise.resolve(), lastPaste: null };
}

/** The settings as they stood at the press; changes during the flow apply to the next one. */
export interface FlowSettings {
  key: string;
  provider: ProviderId;
  model: string;
  sourceLang: string;
  targetLang: string;
  loadingEnabled: boolean;
}

/** The popup of one flow, fed with the text so far while a streamed answer arrives. */
export interface PopupFeed {
  /** Shows the popup with the original alone, once its page holds it; never waited for. */
  open(): void;
  /** Whether the popup has been shown (or is being shown) for this flow. */
  shown(): boolean;
  /** Hides the popup this flow opened, once it is shown: nothing of the answer came. */
  dismiss(): Promise<void>;
  /** The text so far; sent at once, or after the send under way (only the newest waits). */
  update(soFar: string): void;
  /** The last text sent or waiting. */
  latest(): string;
  /** Sends the final state of the text once earlier sends are done. */
  close(result: TranslationResult): Promise<void>;
  /** The original with this text, in the given state, as the final send. */
  payload(translated: string, state: TranslationResult['state']): TranslationResult;
}

/** One running flow: its services, its settings, its handle and its helpers. */
export interface FlowContext {
  deps: FlowDeps;
  memory: FlowMemory;
  id: number;
  /** The log lines' prefix. */
  tag: '[Translate]' | '[Enhance]' | '[Action]';
  enhancing: boolean;
  popup: boolean;
  /** Where the answer goes. */
  output: ActionOutput;
  /** The action's name as the user sees it (one of the three flows, or the user's). */
  name: string;
  /** The user's action this flow runs, if it is one. */
  action?: UserAction;
  /** The text given instead of the selection. */
  given?: string;
  /** When the press came (ms since the epoch). */
  startedAt: number;
  settings: FlowSettings;
  handle: AbortController;
  /** Cancelling the flow aborts this. */
  signal: AbortSignal;
  /** Whether this is still the newest flow, the only one that may touch AppState. */
  current(): boolean;
  setStatus(status: TranslationStatus): void;
  sound(type: SoundType): Promise<void>;
  /** The user's clipboard kept for the restore after the paste; false when it is not kept. */
  saved: Promise<boolean>;
  /** Where the copy left the selection, once the host answered (null: nowhere or failed). */
  copied?: Promise<ClipboardSelection | null>;
  /** The text this flow last left on the clipboard (the selection read, the text to paste). */
  onClipboard?: string;
  /** The target's name and terminal flag, asked for at the start. */
  target: Promise<TargetApp>;
  /** The failure with which a cancel ends this flow's steps. */
  cancelled(): Error;
  /** Tells the host, once, that this flow can be cancelled. */
  markRunning(): void;
  /**
   * The loading window would take the focus from the target (see
   * DesktopBackends.indicatorTakesFocus): it is shown after the copy and
   * hidden before the paste.
   */
  indicatorAfterCopy: boolean;
  /** Popup mode: the answer shown in the popup as it arrives. */
  feed?: PopupFeed;
  /**
   * Why a replace pasted nowhere and showed its translation in the popup
   * instead (the window the text came from is gone or would not take the
   * focus); the flow then ends with the error cue but keeps the translation
   * on the clipboard.
   */
  notPasted?: string;
  /** The language the screen area's text was read in, where the settings say Auto-detect. */
  readLanguage?: string;
  /** What the popup says about the screen area's reading (it stopped at its time bound). */
  readWarning?: string;
}

/** What the capture found: the selection's text and whether it sits in a terminal. */
export interface Captured {
  text: string;
  terminal: boolean;
}

export const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
export const first50 = (text: string) => Array.from(text).slice(0, 50).join('');
