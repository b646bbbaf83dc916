// The start and the end of every flow: the busy flag, the cancel handle, the
// cues, the loading window and the host's "a flow runs" flag.
import { commands, events, type LoadingStatus, type SoundType } from '../../host/contract';
import { providerInfo } from '../providers';
import type { TranslationStatus } from '../state';
import { error as logError, log, messageOf, warn } from '../log';
import { FlowCancelled, isCancel } from './errors';
import { type FlowContext, type FlowDeps, type FlowMemory, type Mode, RESET_DELAY_MS } from './context';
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
export async function beginFlow(deps: FlowDeps, memory: FlowMemory, mode: Mode): Promise<FlowContext | null> {
  const { host, state } = deps;
  const enhancing = mode === 'enhance';
  const popup = mode === 'popup' || mode === 'screen' || mode === 'edited';
  // The screen is captured as it is at the press: the loading window waits until the area is read.
  const deferLoading = mode === 'screen';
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
    log('[Translate] Provider:', provider, '| Builtin:', builtin, '| Mode:', mode === 'screen' ? 'screen area' : popup ? 'popup' : 'replace');
  }

  const key = apiKeys[provider] ?? '';
  if (!key && !builtin && !info?.keyOptional) {
    s.setError('No API key');
    return null;
  }
  if (s.isTranslating) return null;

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
  const loadingShown = loadingEnabled && !deferLoading ? showLoading(deps, memory, id, tag, enhancing) : undefined;
  // Asked together with the loading window: the answer does not depend on it,
  // and the two round trips overlap. Its failure is handled where it is awaited.
  const target = host.invoke(commands.getTargetApp);
  target.catch(() => undefined);
  // The copy replaces the clipboard: keep what the user had there first.
  // Popup mode leaves the translation there, so it keeps nothing.
  const saved = popup || !restoreClipboard ? Promise.resolve(false) : keepClipboard(deps, memory, tag);
  // The window takes the focus when it appears; the copy must come after that.
  const shown = await loadingShown;

  const setStatus = (status: TranslationStatus) => {
    if (current()) state.getState().setTranslationStatus(status);
  };
  const cancelled = () => new FlowCancelled(enhancing ? 'Enhancement cancelled' : 'Translation cancelled');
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
  };
}

/**
 * The paste is done: the clipboard comes back (`restore`: it was touched), the
 * busy flag is cleared at once so a new press may start its own flow, and the
 * "done" face stays a while.
 */
export function finishPaste(flow: FlowContext, restore: boolean): void {
  const { state } = flow.deps;
  flow.setStatus('done');
  if (restore) restoreAfterPaste(flow);
  if (flow.current()) state.getState().setTranslating(false);
  setTimeout(() => {
    if (flow.current() && !state.getState().isTranslating) state.getState().reset();
  }, RESET_DELAY_MS);
}

/** Cues the outcome, records a failure or cancel, gives back the handle and hides the loading window. */
export async function finishFlow(flow: FlowContext, failure: { error: unknown } | null): Promise<void> {
  const { tag, handle, current, memory } = flow;
  const { host, state } = flow.deps;
  if (!failure) {
    log(`${tag} SUCCESS!`);
    await flow.sound('success');
  } else {
    if (isCancel(failure.error) || handle.signal.aborted) {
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
