// What every step of a flow works on: one FlowContext per run, holding the
// host's services, AppState, the settings as they stood at the press, the
// log's tag and the cancel signal; and the memory the flows share across runs.
import type { Host } from '../../host/bridge';
import type { ClipboardSelection, SoundType, TargetApp, TranslationResult } from '../../host/contract';
import type { Services } from '../../host/services';
import type { ProviderId } from '../providers';
import type { AppStateStore, TranslationStatus } from '../state';
import type { Translator } from '../translate';

export const POPUP_WAIT_MS = 300;
export const RESET_DELAY_MS = 2000;
/** Bound of the synthesized copy and of the clipboard read. */
export const CAPTURE_BOUND_MS = 10_000;

/**
 * `screen`: the text is read from an area of the screen the user drags over;
 * `edited`: the popup's original, as the user edited it. Both end in the popup.
 */
export type Mode = 'replace' | 'popup' | 'enhance' | 'screen' | 'edited';

/** Bound of the screen area's pick and read: the host gives the user 120 s, the read 8 s more. */
export const SCREEN_AREA_BOUND_MS = 135_000;

/** What the flows are built on. */
export interface FlowDeps {
  host: Host;
  services: Pick<Services, 'clipboard' | 'flow' | 'screen'>;
  state: AppStateStore;
  translator: Translator;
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
}

export function createFlowMemory(): FlowMemory {
  return { lastFlowId: 0, loadingOwner: 0, runningOwner: 0, runningWarned: false, lastResult: null, lastRestore: Promise.resolve() };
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
  /** Whether the popup has been shown for this flow. */
  shown(): boolean;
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
  tag: '[Translate]' | '[Enhance]';
  enhancing: boolean;
  popup: boolean;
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
  /** Popup mode: the answer shown in the popup as it arrives. */
  feed?: PopupFeed;
  /** The language the screen area's text was read in, where the settings say Auto-detect. */
  readLanguage?: string;
}

/** What the capture found: the selection's text and whether it sits in a terminal. */
export interface Captured {
  text: string;
  terminal: boolean;
}

export const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
export const first50 = (text: string) => Array.from(text).slice(0, 50).join('');
