// The three flows that turn a shortcut press into finished text: copy the
// selection, translate or enhance it, then paste it back or show it in the popup.
import type { Host } from '../host/bridge';
import {
  type ClipboardSelection,
  commands,
  events,
  type LoadingStatus,
  type SoundType,
  type TargetApp,
  type TranslationResult,
} from '../host/contract';
import type { Services } from '../host/services';
import { type ProviderId, providerInfo } from './providers';
import type { AppStateStore, TranslationStatus } from './state';
import { IncompleteAnswer, type TranslationReply, type Translator } from './translate';
import { pause, seconds, TimedOut, within } from './bounds';
import { error as logError, log, messageOf, warn } from './log';

export type { LoadingStatus, TranslationResult } from '../host/contract';

export const POPUP_WAIT_MS = 300;
export const RESET_DELAY_MS = 2000;
/** Bound of the synthesized copy and of the clipboard read. */
export const CAPTURE_BOUND_MS = 10_000;

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
const first50 = (text: string) => Array.from(text).slice(0, 50).join('');

/**
 * The answer as it goes over the selection: with the selection's own leading
 * and trailing white space (line breaks included), whatever the model put
 * around it; the lines inside are the model's.
 */
export function keepSelectionSpacing(selection: string, answer: string): string {
  const core = answer.trim();
  if (core === '') return answer;
  const leading = /^\s*/.exec(selection)?.[0] ?? '';
  const trailing = /\s*$/.exec(selection)?.[0] ?? '';
  return leading + core + trailing;
}

/**
 * What a terminal may be given: one line, never a line break that would run
 * it. Null when the text has lines of its own (the user must see it first).
 */
export function terminalLine(text: string): string | null {
  const line = text.replace(/^[\r\n]+|[\r\n]+$/g, '');
  return /[\r\n]/.test(line) ? null : line;
}

/** Where the host's copy answer says the selection is; an older host's bare answer means the clipboard. */
function selectionOf(answer: unknown): ClipboardSelection | null {
  return answer && typeof answer === 'object' && 'selection' in answer ? (answer as { selection: ClipboardSelection | null }).selection : 'clipboard';
}

type Mode = 'replace' | 'popup' | 'enhance';

/** One running flow: its settings as they stood at the press, its handle and its helpers. */
interface Flow {
  id: number;
  tag: '[Translate]' | '[Enhance]';
  enhancing: boolean;
  popup: boolean;
  key: string;
  provider: ProviderId;
  model: string;
  sourceLang: string;
  targetLang: string;
  loadingEnabled: boolean;
  handle: AbortController;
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
}

/** The popup of one flow, fed with the text so far while a streamed answer arrives. */
interface PopupFeed {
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

export interface Pipeline {
  /** Translate the selection and paste it over it, or show it in the popup. */
  translate(popupMode?: boolean): Promise<void>;
  /** Translate the selection and show it in the popup instead of pasting. */
  translatePopup(): Promise<void>;
  /** Rewrite the selection with the enhancement prompt and paste it over it. */
  enhance(): Promise<void>;
  /** The last popup-mode result, for a popup page that was still loading when it was sent. */
  lastResult(): TranslationResult | null;
  /** Sends the last popup-mode result again, if there is one. */
  resendLastResult(): Promise<void>;
}

export interface PipelineParts {
  host: Host;
  services: Pick<Services, 'clipboard' | 'flow'>;
  state: AppStateStore;
  translator: Translator;
}

export function createPipeline({ host, services, state, translator }: PipelineParts): Pipeline {
  const { clipboard } = services;
  // Each flow has an id. Only the newest flow may touch AppState or hide the
  // loading window: a cancelled flow still working through its last steps must
  // not clear the handle, busy flag or window of a flow started after it.
  let lastFlowId = 0;
  let loadingOwner = 0;
  // The flow the host was last told runs; an older flow's end must not clear it.
  let runningOwner = 0;
  let runningWarned = false;
  let lastResult: TranslationResult | null = null;
  // The restore of the last replace: a newer flow keeps the clipboard only
  // once the older flow has put it back.
  let lastRestore: Promise<unknown> = Promise.resolve();

  function setRunning(running: boolean): void {
    services.flow.setRunning(running).catch((e) => {
      // A host without the route still runs flows; once is enough to say so.
      if (runningWarned) return;
      runningWarned = true;
      warn('[App] Could not tell the host whether a flow runs:', messageOf(e));
    });
  }

  /** Shows the loading window and restarts its view; never fails. Gives whether it appeared. */
  function showLoading(id: number, tag: string, enhancing: boolean): Promise<boolean> {
    // Owned from the request on, so an older flow's late hide cannot cross it.
    loadingOwner = id;
    return host.invoke(commands.showLoading, { x: null, y: null }).then(
      () => {
        // Restarts the loading view's count and label; never waited for.
        const status: LoadingStatus = { status: 'loading', isEnhancing: enhancing };
        host.emit(events.loadingStatus, status).catch((e) => warn(`${tag} Could not show loading:`, messageOf(e)));
        return true;
      },
      (e) => {
        warn(`${tag} Could not show loading:`, messageOf(e));
        return false;
      },
    );
  }

  function popupFeed(flow: Pick<Flow, 'sourceLang' | 'targetLang' | 'tag'>, original: string): PopupFeed {
    let showing: Promise<unknown> | null = null;
    let sending: Promise<void> | null = null;
    let waiting: string | null = null;
    let latest = '';
    const payload = (translated: string, state: TranslationResult['state'] = 'streaming'): TranslationResult => ({
      original,
      translated,
      sourceLang: flow.sourceLang,
      targetLang: flow.targetLang,
      state,
    });
    const show = () =>
      (showing ??= host.invoke(commands.showPopup).catch((e) => warn(`${flow.tag} Could not show the popup:`, messageOf(e))));
    const pump = async () => {
      await show();
      while (waiting !== null) {
        const text = waiting;
        waiting = null;
        // A popup page that is still loading asks for this once it listens.
        lastResult = payload(text);
        await host.emit(events.translationResult, lastResult).catch(() => undefined);
      }
      sending = null;
    };
    return {
      payload,
      shown: () => showing !== null,
      latest: () => latest,
      update(soFar) {
        latest = soFar.trimStart();
        waiting = latest;
        sending ??= pump();
      },
      async close(result) {
        waiting = null;
        await sending;
        await show();
        lastResult = result;
        await host.emit(events.translationResult, result);
      },
    };
  }

  /** Logs the start, checks key and busy flag, takes the flag, cues and shows the loading window. */
  async function begin(mode: Mode): Promise<Flow | null> {
    const enhancing = mode === 'enhance';
    const popup = mode === 'popup';
    const tag = enhancing ? '[Enhance]' : '[Translate]';
    const s = state.getState();
    // Settings as they stand now; changes during the flow apply to the next one.
    const { apiKeys, provider, model, sourceLang, targetLang, soundEnabled, loadingEnabled, restoreClipboard } = s;
    const info = providerInfo(provider);
    const builtin = info?.builtin ?? false;

    if (enhancing) {
      log('[Enhance] Starting...');
      log('[Enhance] Provider:', provider, '| Builtin:', builtin);
    } else {
      log('[Translate] Starting with simulate...');
      log('[Translate] Provider:', provider, '| Builtin:', builtin, '| Mode:', popup ? 'popup' : 'replace');
    }

    const key = apiKeys[provider] ?? '';
    if (!key && !builtin && !info?.keyOptional) {
      s.setError('No API key');
      return null;
    }
    if (s.isTranslating) return null;

    const id = ++lastFlowId;
    const handle = new AbortController();
    state.setState({ abortController: handle, isTranslating: true, isEnhancing: enhancing, error: null });

    const current = () => lastFlowId === id;
    const sound = async (soundType: SoundType) => {
      if (!soundEnabled) return;
      try {
        await host.invoke(commands.playSound, { soundType });
      } catch (e) {
        warn(`${tag} Could not play sound:`, messageOf(e));
      }
    };

    // The start cue is not waited for: the player answers at once anyway, and
    // the copy need not queue behind the round trip.
    void sound('start');
    const loadingShown = loadingEnabled ? showLoading(id, tag, enhancing) : undefined;
    // Asked together with the loading window: the answer does not depend on it,
    // and the two round trips overlap. Its failure is handled where it is awaited.
    const target = host.invoke(commands.getTargetApp);
    target.catch(() => undefined);
    // The copy replaces the clipboard: keep what the user had there first.
    // Popup mode leaves the translation there, so it keeps nothing.
    const saved = popup || !restoreClipboard
      ? Promise.resolve(false)
      : lastRestore.then(() => clipboard.save()).then(
          () => true,
          (e) => {
            warn(`${tag} Could not keep the clipboard:`, messageOf(e));
            return false;
          },
        );
    // The window takes the focus when it appears; the copy must come after that.
    const shown = await loadingShown;

    const setStatus = (status: TranslationStatus) => {
      if (current()) state.getState().setTranslationStatus(status);
    };
    const cancelled = () => new Error(enhancing ? 'Enhancement cancelled' : 'Translation cancelled');
    let running = false;
    const markRunning = () => {
      if (running || !current()) return;
      running = true;
      runningOwner = id;
      setRunning(true);
    };
    // With its window up the flow can be cancelled; without it, from the request on.
    if (shown) markRunning();
    return { id, tag, enhancing, popup, key, provider, model, sourceLang, targetLang, loadingEnabled, handle, current, setStatus, sound, saved, target, cancelled, markRunning };
  }

  /** Learns whether the target is a terminal, copies the selection and reads it. */
  async function capture(flow: Flow): Promise<{ text: string; terminal: boolean }> {
    const { tag } = flow;
    log(`${tag} Step 0: Getting target app...`);
    let terminal = false;
    try {
      const target = await flow.target;
      terminal = target.terminal === true;
      log(`${tag} Target app:`, target.name, '| Terminal:', terminal);
    } catch (e) {
      warn(`${tag} Could not get target app:`, messageOf(e));
    }

    // A cancel ends these steps at once; an answer after that is dropped.
    const { signal } = flow.handle;
    const aborted = flow.cancelled;

    // The copy must not overwrite the clipboard before it is kept.
    const timedOut = (what: string) => () => new TimedOut(`${what} did not answer within ${seconds(CAPTURE_BOUND_MS)}`);
    try {
      await within(flow.saved, { signal, aborted, ms: CAPTURE_BOUND_MS, timedOut: timedOut('The clipboard') });
    } catch (e) {
      if (signal.aborted) throw e;
      warn(`${tag} Could not keep the clipboard:`, messageOf(e));
    }

    log(`${tag} Step 1: Simulate copy...`);
    flow.setStatus('copying');
    let selection: ClipboardSelection | null;
    const copy = host.invoke(commands.simulateCopy).then(selectionOf);
    flow.copied = copy.catch(() => null);
    try {
      selection = await within(copy, {
        signal,
        aborted,
        ms: CAPTURE_BOUND_MS,
        timedOut: () => new TimedOut(`The copy did not finish within ${seconds(CAPTURE_BOUND_MS)}`),
      });
    } catch (e) {
      if (signal.aborted) throw e;
      const m = messageOf(e);
      logError(`${tag} Copy FAILED:`, m);
      throw new Error(`Copy failed: ${m}`);
    }
    log(`${tag} Copy OK`);
    // Nothing was selected: what the clipboard held before is not the selection.
    if (selection === null) throw new Error('No text selected');

    log(`${tag} Step 2: Read clipboard...`);
    let text = '';
    try {
      text = (await within(clipboard.readText(selection), { signal, aborted, ms: CAPTURE_BOUND_MS, timedOut: timedOut('The clipboard') })) ?? '';
    } catch (e) {
      if (signal.aborted) throw e;
      logError('Failed to read clipboard:', messageOf(e));
      // A clipboard that never answered is said so, not taken for an empty selection.
      if (e instanceof TimedOut || /did not answer/.test(messageOf(e))) throw e;
    }
    log(`${tag} Text:`, first50(text));
    if (selection === 'clipboard') flow.onClipboard = text;
    if (text.trim() === '') throw new Error('No text selected');
    return { text, terminal };
  }

  /** The translation or enhancement of the captured text. */
  async function produce(flow: Flow, text: string): Promise<TranslationReply> {
    const { tag, key: apiKey, provider, model, targetLang, handle } = flow;
    if (flow.enhancing) log('[Enhance] Step 3: API call... Target:', targetLang);
    else log('[Translate] Step 3: API call...');
    flow.setStatus('translating');
    flow.markRunning();
    // The popup shows the answer as it arrives; a paste waits for the whole of it.
    const feed = flow.popup ? (flow.feed = popupFeed(flow, text)) : undefined;
    const onText = feed && ((soFar: string) => flow.current() && !handle.signal.aborted && feed.update(soFar));
    const request = { text, targetLang, apiKey, provider, model, signal: handle.signal, ...(onText ? { onText } : {}) };
    const reply = flow.enhancing
      ? await translator.enhanceText(request)
      : await translator.translateText({ ...request, sourceLang: flow.sourceLang });
    log(`${tag} Result:`, first50(reply.translatedText));
    return reply;
  }

  /** Writes the clipboard, logging a failure: the flow goes on as if it had worked. */
  async function write(flow: Flow, text: string, selection?: ClipboardSelection): Promise<void> {
    try {
      await clipboard.writeText(text, selection);
      if (selection !== 'primary') flow.onClipboard = text;
    } catch (e) {
      // The paste then inserts what the clipboard still holds.
      logError('Failed to write clipboard:', messageOf(e));
    }
  }

  /** Shows the result in the popup; the translation stays on the clipboard. */
  async function showResult(flow: Flow, text: string, reply: TranslationReply): Promise<void> {
    flow.setStatus('done');
    const result: TranslationResult = {
      original: text,
      translated: reply.translatedText,
      sourceLang: reply.detectedLang ?? flow.sourceLang,
      targetLang: flow.targetLang,
    };
    if (flow.feed?.shown()) {
      // Streamed: the popup is up and listening; the whole text replaces the text so far.
      await flow.feed.close(result);
      return;
    }
    await host.invoke(commands.showPopup);
    await wait(POPUP_WAIT_MS);
    lastResult = result;
    await host.emit(events.translationResult, result);
  }

  /** The paste is done: the user's clipboard comes back once the target took it, without holding up the next flow. */
  function afterPaste(flow: Flow, restore: boolean): void {
    const { tag } = flow;
    flow.setStatus('done');
    // A terminal pasted PRIMARY: the clipboard was never touched.
    if (restore) lastRestore = flow.saved.then((kept) =>
      kept
        ? clipboard.restore().then(
            (restored) => {
              if (!restored) warn(`${tag} Clipboard not restored: the paste was not taken in time`);
            },
            (e) => warn(`${tag} Could not restore the clipboard:`, messageOf(e)),
          )
        : undefined,
    );
    // A new press may start its own flow at once; the "done" face stays a while.
    if (flow.current()) state.getState().setTranslating(false);
    setTimeout(() => {
      if (flow.current() && !state.getState().isTranslating) state.getState().reset();
    }, RESET_DELAY_MS);
  }

  /** Puts the result over the selection, or sends it to the popup. */
  async function deliver(flow: Flow, text: string, terminal: boolean, reply: TranslationReply): Promise<void> {
    const { tag } = flow;
    log(`${tag} Step 4: Write clipboard...`);
    if (flow.popup) {
      await write(flow, reply.translatedText);
      log('[Translate] Popup mode - showing popup...');
      await showResult(flow, text, reply);
      return;
    }

    const replacement = keepSelectionSpacing(text, reply.translatedText);
    if (terminal) {
      // A terminal gets one line at its shell prompt, and nothing else: a
      // running program or several lines are left to the user.
      const line = terminalLine(replacement);
      if (line !== null) {
        await write(flow, line, 'primary');
        log(`${tag} Terminal detected - replacing the input line...`);
        flow.setStatus('pasting');
        let pasted: boolean;
        try {
          const answer = await host.invoke(commands.simulateTerminalReplace);
          pasted = !(answer && typeof answer === 'object' && answer.pasted === false);
        } catch (e) {
          const m = messageOf(e);
          logError(`${tag} Terminal replace FAILED:`, m);
          throw new Error(`Terminal replace failed: ${m}`);
        }
        if (pasted) {
          log(`${tag} Terminal replace OK`);
          afterPaste(flow, false);
          return;
        }
        warn(`${tag} The terminal is not at a shell prompt - the translation is on the clipboard instead`);
      } else {
        warn(`${tag} A translation of several lines is not pasted into a terminal - it is on the clipboard instead`);
      }
      await write(flow, replacement);
      await showResult(flow, text, { ...reply, translatedText: replacement });
      if (flow.current()) state.getState().setTranslating(false);
      return;
    }

    await write(flow, replacement);
    log(`${tag} Step 5: Simulate paste...`);
    flow.setStatus('pasting');
    try {
      await host.invoke(commands.simulatePaste);
    } catch (e) {
      const m = messageOf(e);
      logError(`${tag} Paste FAILED:`, m);
      throw new Error(`Paste failed: ${m}`);
    }
    log(`${tag} Paste OK`);
    afterPaste(flow, true);
  }

  /** Cues the outcome, records a failure or cancel, gives back the handle and hides the loading window. */
  async function finish(flow: Flow, failure: { error: unknown } | null): Promise<void> {
    const { tag, handle, current } = flow;
    if (!failure) {
      log(`${tag} SUCCESS!`);
      await flow.sound('success');
    } else {
      const m = messageOf(failure.error);
      if (/[cC]ancelled/.test(m) || handle.signal.aborted) {
        log(`${tag} Cancelled by user`);
        if (current()) state.getState().setError('Cancelled');
      } else {
        logError(`${tag} ERROR:`, m);
        if (current()) state.getState().setError(m);
        await flow.sound('error');
      }
      if (current()) state.getState().reset();
    }

    if (current() && state.getState().abortController === handle) {
      state.getState().setAbortController(null);
    }
    if (runningOwner === flow.id) {
      runningOwner = 0;
      setRunning(false);
    }
    if (flow.loadingEnabled && loadingOwner === flow.id) {
      try {
        await host.invoke(commands.hideLoading);
      } catch (e) {
        warn(`${tag} Could not hide loading:`, messageOf(e));
      }
    }
    if (flow.popup && current()) state.getState().setTranslating(false);
  }

  /** A streamed answer that stopped or was cancelled stays in the popup, marked incomplete. */
  async function endPopup(flow: Flow, error: unknown): Promise<void> {
    const feed = flow.feed;
    if (!feed || !flow.current()) return;
    const partial = error instanceof IncompleteAnswer ? error.partial.trim() : feed.shown() ? feed.latest().trim() : '';
    if (partial === '') return;
    try {
      await feed.close(feed.payload(partial, 'incomplete'));
    } catch (e) {
      warn(`${flow.tag} Could not show the incomplete answer:`, messageOf(e));
    }
  }

  /**
   * A flow that ends before its paste (an error, a cancel) gives the user's
   * clipboard back: the copy or the text to paste replaced it. Not when
   * someone has put something else there since: that is the user's now.
   */
  async function putBack(flow: Flow): Promise<void> {
    const { tag } = flow;
    // After a cancel the copy may still land; the restore must come after it.
    // A host that never answers gives up on the restore, not the next flow.
    const copied = flow.copied
      ? await within(flow.copied, { ms: CAPTURE_BOUND_MS, aborted: () => new Error('no answer') }).catch(() => null)
      : null;
    if (flow.onClipboard === undefined && copied !== 'clipboard') return;
    if (!(await flow.saved)) return;
    if (flow.onClipboard !== undefined) {
      const now = await clipboard.readText().catch(() => null);
      if (now !== flow.onClipboard) {
        log(`${tag} The clipboard changed during the flow - left as it is`);
        return;
      }
    }
    try {
      if (await clipboard.restore(true)) log(`${tag} Clipboard restored`);
    } catch (e) {
      warn(`${tag} Could not restore the clipboard:`, messageOf(e));
    }
  }

  async function runFlow(mode: Mode): Promise<void> {
    const flow = await begin(mode);
    if (!flow) return;
    let failure: { error: unknown } | null = null;
    try {
      const { text, terminal } = await capture(flow);
      const reply = await produce(flow, text);
      await deliver(flow, text, terminal, reply);
    } catch (error) {
      failure = { error };
      // A newer flow keeps the clipboard only once this one has put it back.
      lastRestore = putBack(flow);
      await endPopup(flow, error);
    }
    await finish(flow, failure);
  }

  return {
    translate: (popupMode = false) => runFlow(popupMode ? 'popup' : 'replace'),
    translatePopup: () => runFlow('popup'),
    enhance: () => runFlow('enhance'),
    lastResult: () => lastResult,
    async resendLastResult() {
      if (lastResult) await host.emit(events.translationResult, lastResult);
    },
  };
}
