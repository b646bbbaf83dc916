// The start and the end of every flow: the busy flag, the cancel handle, the
// cues, the loading window and the host's "a flow runs" flag.
import { commands, events, type LoadingStatus, type SoundType } from '../../host/contract';
import { ACTION_NAMES } from '../accelerators';
import { needsOwnKey, providerInfo } from '../providers';
import type { TranslationStatus } from '../state';
import { error as logError, log, messageOf, warn } from '../log';
import { FlowCancelled, FlowSkipped, isCancel } from './errors';
import { type FlowContext, type FlowDeps, type FlowMemory, type FlowRun, type Mode, RESET_DELAY_MS } from './context';
import { keepClipboard, restoreAfterPaste } from './restoreClipboard';

/** Tells the host whether a cancellable flow runs; a failure is said once. */
export function setRunning({ services }: FlowDeps, memory: FlowMemory, running: boolean): void {
  services.flow.setRunning(running).catch((e) => {
    // A host without the route still runs flows; once is enough to say so.
    if (memory.runningWarned) return;
    memory.runningWarned = true;
    warn('[App] Could not tell the host whether a flow runs:', messageOf(e));
  });
}

/** Shows the loading window and restarts its view; never fails. Gives whether it appeared. */
export function showLoading({ host }: FlowDeps, memory: FlowMemory, id: number, tag: string, enhancing: boolean): Promise<boolean> {
  // Owned from the request on, so an older flow's late hide cannot cross it.
  memory.loadingOwner = id;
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

/**
 * Logs the start, checks key and busy flag, takes the flag, cues and shows the
 * loading window. Null when the flow may not run.
 */
export async function beginFlow(deps: FlowDeps, memory: FlowMemory, mode: Mode, run: FlowRun = {}): Promise<FlowContext | null> {
  const { host, state } = deps;
  const startedAt = Date.now();
  const { action, text: given } = run;
  const enhancing = !action && mode === 'enhance';
  // A text given again has no selection to replace, nor has a screen area: their answers go to the popup.
  const output =
    given !== undefined || mode === 'screen' ? 'popup' : action ? action.output : mode === 'popup' ? 'popup' : 'replace';
  const popup = output === 'popup';
  // The screen is captured as it is at the press: the loading window waits until the area is read.
  const deferLoading = mode === 'screen' && given === undefined;
  const tag = action ? '[Action]' : enhancing ? '[Enhance]' : '[Translate]';
  const s = state.getState();
  // Settings as they stand now; changes during the flow apply to the next one.
  const { apiKeys, sourceLang, targetLang, soundEnabled, loadingEnabled, restoreClipboard } = s;
  // An action may name a provider and model of its own.
  const provider = action?.provider || s.provider;
  const ownProvider = !!action?.provider && action.provider !== s.provider;
  const providerModel = provider === 'custom' ? s.customModel : (providerInfo(provider)?.defaultModel ?? '');
  const model = action?.model || (ownProvider ? providerModel : s.model);
  const info = providerInfo(provider);
  const builtin = info?.builtin ?? false;

  // The busy rule comes first: a press during a flow (a second press, a held
  // key) starts nothing and is not logged as a start.
  if (s.isTranslating) {
    log(`${tag} A flow is running - this press is ignored`);
    return null;
  }
  if (action) {
    log(`[Action] Starting "${action.name}"...`);
    log('[Action] Provider:', provider, '| Builtin:', builtin, '| Output:', output);
  } else if (enhancing) {
    log('[Enhance] Starting...');
    log('[Enhance] Provider:', provider, '| Builtin:', builtin);
  } else {
    log('[Translate] Starting with simulate...');
    log('[Translate] Provider:', provider, '| Builtin:', builtin, '| Mode:', deferLoading ? 'screen area' : popup ? 'popup' : 'replace');
  }

  const key = apiKeys[provider] ?? '';
  if (!key && needsOwnKey(provider)) {
    s.setError('No API key');
    return null;
  }

  const id = ++memory.lastFlowId;
  const handle = new AbortController();
  state.setState({ abortController: handle, isTranslating: true, isEnhancing: enhancing, error: null });

  const current = () => memory.lastFlowId === id;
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
  // A window that takes the focus between the press and the copy would get the copy keys, or make the
  // desktop drop the target's new selection: where it does, it waits for the copy.
  const indicatorAfterCopy = loadingEnabled && !deferLoading && given === undefined && (deps.indicatorTakesFocus?.() ?? false);
  const loadingShown =
    loadingEnabled && !deferLoading && !indicatorAfterCopy ? showLoading(deps, memory, id, tag, enhancing) : undefined;
  // Asked together with the loading window: the answer does not depend on it,
  // and the two round trips overlap. Its failure is handled where it is awaited.
  const target = host.invoke(commands.getTargetApp);
  target.catch(() => undefined);
  // The copy replaces the clipboard: keep what the user had there first.
  // Popup mode leaves the translation there, so it keeps nothing; nor does an answer meant for the clipboard.
  const saved = output !== 'replace' || !restoreClipboard ? Promise.resolve(false) : keepClipboard(deps, memory, tag);
  // The window takes the focus when it appears; the copy must come after that.
  const shown = await loadingShown;

  const setStatus = (status: TranslationStatus) => {
    if (current()) state.getState().setTranslationStatus(status);
  };
  const cancelled = () => new FlowCancelled(action ? 'Action cancelled' : enhancing ? 'Enhancement cancelled' : 'Translation cancelled');
  let running = false;
  const markRunning = () => {
    if (running || !current()) return;
    running = true;
    memory.runningOwner = id;
    setRunning(deps, memory, true);
  };
  // With its window up the flow can be cancelled; without it, from the request on.
  if (shown) markRunning();
  return {
    deps,
    memory,
    id,
    tag,
    enhancing,
    popup,
    output,
    name: action ? action.name : ACTION_NAMES[mode === 'replace' ? 'translate' : mode === 'screen' ? 'screen-area' : mode],
    ...(action ? { action } : {}),
    ...(given !== undefined ? { given } : {}),
    startedAt,
    settings: { key, provider, model, sourceLang, targetLang, loadingEnabled },
    handle,
    signal: handle.signal,
    current,
    setStatus,
    sound,
    saved,
    target,
    cancelled,
    markRunning,
    indicatorAfterCopy,
  };
}

/**
 * Where the loading window takes the focus: it comes once the selection is
 * copied, and only when the answer takes longer than INDICATOR_AFTER_COPY_MS,
 * so a quick answer is pasted without the focus going anywhere.
 */
export const INDICATOR_AFTER_COPY_MS = 300;

export function showIndicatorAfterCopy(flow: FlowContext): void {
  if (!flow.indicatorAfterCopy || !flow.current()) return;
  const timer = setTimeout(() => {
    indicatorTimers.delete(flow);
    if (!flow.current() || flow.signal.aborted) return;
    void showLoading(flow.deps, flow.memory, flow.id, flow.tag, flow.enhancing).then((shown) => shown && flow.markRunning());
  }, INDICATOR_AFTER_COPY_MS);
  indicatorTimers.set(flow, timer);
}

/** Where the loading window takes the focus: not shown, or hidden, before the paste, so the focus is the target's. */
export async function hideIndicatorBeforePaste(flow: FlowContext): Promise<void> {
  dropIndicatorTimer(flow);
  if (!flow.indicatorAfterCopy || flow.output !== 'replace' || flow.memory.loadingOwner !== flow.id) return;
  flow.memory.loadingOwner = 0;
  try {
    await flow.deps.host.invoke(commands.hideLoading);
  } catch (e) {
    warn(`${flow.tag} Could not hide loading:`, messageOf(e));
  }
}

const indicatorTimers = new WeakMap<FlowContext, ReturnType<typeof setTimeout>>();

function dropIndicatorTimer(flow: FlowContext): void {
  clearTimeout(indicatorTimers.get(flow));
  indicatorTimers.delete(flow);
}

/**
 * The paste of `pasted` (null: nothing was pasted) is done: the clipboard comes back (`restore`: it was
 * touched, then `afterRestore`), the busy flag is cleared at once so a new
 * press may start its own flow, and the "done" face stays a while.
 */
export function finishPaste(flow: FlowContext, restore: boolean, pasted: string | null, afterRestore?: () => Promise<void>): void {
  const { state } = flow.deps;
  if (pasted !== null) flow.memory.lastPaste = { text: pasted, at: Date.now() };
  flow.setStatus('done');
  if (restore) restoreAfterPaste(flow, afterRestore);
  if (flow.current()) state.getState().setTranslating(false);
  setTimeout(() => {
    if (flow.current() && !state.getState().isTranslating) state.getState().reset();
  }, RESET_DELAY_MS);
}

/** Cues the outcome, records a failure or cancel, gives back the handle and hides the loading window. */
export async function finishFlow(flow: FlowContext, failure: { error: unknown } | null): Promise<void> {
  const { tag, handle, current, memory } = flow;
  // An indicator still to come for a flow that has ended never comes.
  dropIndicatorTimer(flow);
  const { host, state } = flow.deps;
  if (!failure && flow.notPasted !== undefined) {
    // Shown in the popup instead: not what was asked for, so not the success cue.
    await flow.sound('error');
  } else if (!failure) {
    log(`${tag} SUCCESS!`);
    await flow.sound('success');
  } else {
    if (failure.error instanceof FlowSkipped) {
      log(`${tag} ${failure.error.message}`);
    } else if (isCancel(failure.error) || handle.signal.aborted) {
      log(`${tag} Cancelled by user`);
      if (current()) state.getState().setError('Cancelled');
    } else {
      const m = messageOf(failure.error);
      logError(`${tag} ERROR:`, m);
      if (current()) state.getState().setError(m);
      await flow.sound('error');
    }
    if (current()) state.getState().reset();
  }

  if (current() && state.getState().abortController === handle) {
    state.getState().setAbortController(null);
  }
  if (memory.runningOwner === flow.id) {
    memory.runningOwner = 0;
    setRunning(flow.deps, memory, false);
  }
  if (flow.settings.loadingEnabled && memory.loadingOwner === flow.id) {
    try {
      await host.invoke(commands.hideLoading);
    } catch (e) {
      warn(`${tag} Could not hide loading:`, messageOf(e));
    }
  }
  if (flow.popup && current()) state.getState().setTranslating(false);
}
