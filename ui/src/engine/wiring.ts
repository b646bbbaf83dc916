// Start-up wiring of the settings window's page: load the settings, bind the
// global shortcuts to the actions and keep them in step with AppState,
// listen for the loading view's cancel, the popup's request for its result and
// the flows the command line asks for, and report failed flows the user
// cannot see.
// Whether each binding holds its combination is kept in `status`, which the
// views show beside every shortcut.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { Host, ShortcutEvent } from '../host/bridge';
import { events, type FlowName, type RunFlowRequest } from '../host/contract';
import { platform } from '../host/platform';
import type { PageLifecycle } from '../host/pageLifecycle';
import type { Services } from '../host/services';
import type { CredentialKeys } from './keys';
import { hasHostCode } from '../host/transport';
import { ACTION_NAMES, type ActionId, sameCombination } from './accelerators';
import { actionByName, actionCommand, builtinByName } from './actions';
import type { Pipeline } from './pipeline';
import type { SettingsStorage } from './settings';
import type { AppState, AppStateStore } from './state';
import { error as logError, log, messageOf } from './log';
import { notifyFlowFailures } from './flowNotices';

interface Binding {
  /** A built-in action's id, or a user's action's id. */
  id: string;
  name(s: AppState): string;
  /** The command a desktop binding runs. */
  command(s: AppState): string;
  accelerator(s: AppState): string;
  /** Switched on: the command line runs it. */
  enabled(s: AppState): boolean;
  /** Switched on with a shortcut: its accelerator is held. */
  active(s: AppState): boolean;
  flow(pipeline: Pipeline, s: AppState): Promise<void>;
}

/**
 * A held key repeats every 25–50 ms once it repeats at all; a person needs
 * far longer to press again. A request this soon after the one before is a
 * repeat, wherever it comes from (a shortcut backend that passes repeats on,
 * a desktop binding that runs `quillbox --translate` again and again), and
 * each repeat moves the window on, so a held key starts one flow only.
 */
export const REPEAT_GAP_MS = 250;

const builtin = (
  id: ActionId & FlowName,
  accelerator: (s: AppState) => string,
  enabled: (s: AppState) => boolean,
  flow: (p: Pipeline) => Promise<void>,
): Binding => ({
  id,
  name: () => ACTION_NAMES[id],
  command: () => `quillbox --${id}`,
  accelerator,
  enabled,
  active: enabled,
  flow,
});

const BUILTINS: readonly Binding[] = [
  builtin('translate', (s) => s.shortcut, () => true, (p) => p.translate(false)),
  builtin('popup', (s) => s.popupShortcut, () => true, (p) => p.translatePopup()),
  builtin('enhance', (s) => s.enhanceShortcut, (s) => !!s.enhanceEnabled, (p) => p.enhance()),
  builtin('screen-area', (s) => s.screenAreaShortcut, () => true, (p) => p.translateScreenArea()),
];

/** A user's action, followed by its id through renames and edits. */
function userBinding(id: string): Binding {
  const of = (s: AppState) => s.actions.find((a) => a.id === id);
  return {
    id,
    name: (s) => of(s)?.name ?? '',
    command: (s) => actionCommand(of(s)?.name ?? id),
    accelerator: (s) => of(s)?.shortcut ?? '',
    enabled: (s) => !!of(s)?.enabled,
    active: (s) => !!of(s)?.enabled && !!of(s)?.shortcut,
    flow: (p, s) => {
      const action = of(s);
      return action ? p.runAction(action) : Promise.resolve();
    },
  };
}

/** The built-in actions, then the user's actions in their order. */
function bindingsOf(s: AppState): Binding[] {
  return [...BUILTINS, ...s.actions.map((a) => userBinding(a.id))];
}

/**
 * Where a binding stands: `pending` until its register procedure has run,
 * `active` while it holds its accelerator, `failed` when the desktop refused
 * it (with the reason to show), `off` while it is not wanted.
 */
export type RegistrationState = 'pending' | 'active' | 'failed' | 'off';

export interface Registration {
  accelerator: string;
  state: RegistrationState;
  /** Why a failed binding is not active, in words for the user. */
  reason?: string;
  /** What to do instead, where recording another shortcut would not help. */
  remedy?: string;
}

/** Per action: the built-in actions by their ids, the user's actions by theirs. */
export type ShortcutStatus = Record<string, Registration>;
export type ShortcutStatusStore = StoreApi<ShortcutStatus>;

/** The words for a refused registration; the host's text goes to the log. */
export function refusalReason(e: unknown): string {
  if (hasHostCode(e, 'in_use')) return 'used by another application';
  if (hasHostCode(e, 'desktop_bound')) return 'this desktop binds shortcuts only in its own keyboard settings';
  return 'refused by the desktop';
}

/** What the user does where the desktop keeps every shortcut: bind the action's command there. */
export function desktopRemedy(command: string): string {
  return `Bind the command "${command}" in the desktop's keyboard settings (Tutorial tab).`;
}

/** The binding a command line or the D-Bus interface asked for: a flow by its id, or an action by its name. */
function requestedBinding(s: AppState, payload: RunFlowRequest | undefined): Binding | null {
  if (!payload) return null;
  if (payload.flow !== 'action') return BUILTINS.find((b) => b.id === payload.flow) ?? null;
  const name = payload.name ?? '';
  const id = builtinByName(name);
  if (id) return BUILTINS.find((b) => b.id === id) ?? null;
  const action = actionByName(s.actions, name);
  return action ? userBinding(action.id) : null;
}

export interface Wiring {
  /**
   * Runs the engine of the settings window's page. Returns the clean-up, which
   * unregisters every accelerator and removes the listeners.
   */
  start(): () => void;
  /** Resolves when every queued register and unregister has run. */
  settled(): Promise<void>;
  /** Whether each binding holds its accelerator. */
  status: ShortcutStatusStore;
}

export interface WiringParts {
  host: Host;
  services: Pick<Services, 'globalShortcut' | 'notification'>;
  state: AppStateStore;
  settings: SettingsStorage;
  keys: Pick<CredentialKeys, 'watch' | 'retryNow'>;
  pipeline: Pipeline;
  /** The page's window: shown, in front (failures then need no notification), going away. */
  page: PageLifecycle;
}

export function createWiring({ host, services, state, settings, keys, pipeline, page }: WiringParts): Wiring {
  const { globalShortcut } = services;
  const first = state.getState();
  const status = createStore<ShortcutStatus>()(() => {
    const initial = {} as ShortcutStatus;
    for (const b of bindingsOf(first)) initial[b.id] = { accelerator: b.accelerator(first), state: b.active(first) ? 'pending' : 'off' };
    return initial;
  });
  const mark = (id: string, registration: Registration) => status.setState({ [id]: registration });
  const forget = (id: string) =>
    status.setState((st) => Object.fromEntries(Object.entries(st).filter(([key]) => key !== id)), true);

  // Registrations belong to the whole app, so every procedure of every wiring
  // runs in one queue: an old accelerator is gone before its successor is taken.
  let queue: Promise<void> = Promise.resolve();
  function enqueue(step: () => Promise<void>): Promise<void> {
    queue = queue.then(step, step);
    return queue;
  }

  // When each action was last asked for, by its shortcut or the command line.
  const askedAt = new Map<string, number>();
  function repeated(binding: Binding): boolean {
    const now = Date.now();
    const last = askedAt.get(binding.id);
    askedAt.set(binding.id, now);
    return last !== undefined && now - last >= 0 && now - last < REPEAT_GAP_MS;
  }

  function handlerFor(binding: Binding) {
    return (event: ShortcutEvent) => {
      log('[Shortcut] Event received:', event);
      if (event.state !== 'Pressed') return;
      if (repeated(binding)) {
        log(`[Shortcut] Ignored: ${binding.id} pressed again within ${REPEAT_GAP_MS} ms (a held key repeats)`);
        return;
      }
      log('[Shortcut] Triggering callback');
      void binding.flow(pipeline, state.getState());
    };
  }

  async function register(accelerator: string, binding: Binding): Promise<void> {
    mark(binding.id, { accelerator, state: 'pending' });
    log('[Shortcut] Attempting to register:', accelerator);
    try {
      const registered = await globalShortcut.isRegistered(accelerator);
      log('[Shortcut] Already registered:', registered);
      if (registered) {
        await globalShortcut.unregister(accelerator);
        log('[Shortcut] Unregistered existing');
      }
      await globalShortcut.register(accelerator, handlerFor(binding));
      log('[Shortcut] Successfully registered');
      mark(binding.id, { accelerator, state: 'active' });
      // A registration belongs to the app, so an earlier binding on the same keys has lost it.
      const now = state.getState();
      for (const other of bindingsOf(now)) {
        const held = status.getState()[other.id];
        if (other.id !== binding.id && held?.state === 'active' && sameCombination(held.accelerator, accelerator, platform())) {
          mark(other.id, { accelerator: held.accelerator, state: 'failed', reason: `taken by ${binding.name(now)}` });
        }
      }
    } catch (e) {
      logError('[Shortcut] Failed to register:', messageOf(e));
      const remedy = hasHostCode(e, 'desktop_bound') ? desktopRemedy(binding.command(state.getState())) : undefined;
      mark(binding.id, { accelerator, state: 'failed', reason: refusalReason(e), ...(remedy ? { remedy } : {}) });
    }
  }

  async function release(accelerator: string, binding: Binding): Promise<void> {
    await unregister(accelerator);
    mark(binding.id, { accelerator: binding.accelerator(state.getState()), state: 'off' });
  }

  async function unregister(accelerator: string): Promise<void> {
    try {
      if (await globalShortcut.isRegistered(accelerator)) await globalShortcut.unregister(accelerator);
    } catch (e) {
      logError('Failed to unregister shortcut:', messageOf(e));
    }
  }

  /** An action that was deleted gives its accelerator back and leaves the status. */
  function drop(binding: Binding, prev: AppState): void {
    const accel = binding.accelerator(prev);
    if (binding.active(prev)) void enqueue(() => unregister(accel));
    void enqueue(async () => forget(binding.id));
  }

  /** Moves a binding from its old state to its new one. */
  function follow(binding: Binding, prev: AppState, next: AppState): void {
    const was = binding.active(prev);
    const now = binding.active(next);
    const oldAccel = binding.accelerator(prev);
    const newAccel = binding.accelerator(next);
    if (was && now && oldAccel !== newAccel) {
      void enqueue(() => unregister(oldAccel));
      void enqueue(() => register(newAccel, binding));
    } else if (was && !now) {
      void enqueue(() => release(oldAccel, binding));
    } else if (!was && now) {
      void enqueue(() => register(newAccel, binding));
    } else if (!now && oldAccel !== newAccel) {
      mark(binding.id, { accelerator: newAccel, state: 'off' });
    }
  }

  function start(): () => void {
    // The host holds a command-line flow back until the settings are in.
    void settings
      .load()
      .catch(() => undefined)
      .then(() => host.emit(events.flowsReady, {}))
      .catch(() => undefined);
    const stopNotices = notifyFlowFailures(state, services.notification, page.inFront);
    // Keys that could not be read are read again on a schedule, and at once
    // when the settings window is shown (the user may just have unlocked the keyring).
    const stopKeys = keys.watch();
    const stopShown = page.onShown(() => keys.retryNow());

    const now = state.getState();
    for (const binding of bindingsOf(now)) {
      const accel = binding.accelerator(now);
      if (binding.active(now)) void enqueue(() => register(accel, binding));
      else void enqueue(() => release(accel, binding));
    }

    const unsubscribe = state.subscribe((next, prev) => {
      if (next.actions !== prev.actions) {
        const kept = new Set(next.actions.map((a) => a.id));
        for (const gone of prev.actions.filter((a) => !kept.has(a.id))) drop(userBinding(gone.id), prev);
      }
      for (const binding of bindingsOf(next)) follow(binding, prev, next);
    });

    const listeners = [
      host.listen(events.translationCancel, () => {
        log('[App] Cancel event received');
        state.getState().cancelTranslation();
      }),
      // The command line's flows: the same flows, under the same busy flag and switch, as the shortcuts'.
      host.listen(events.runFlow, ({ payload }) => {
        const now = state.getState();
        const binding = requestedBinding(now, payload);
        const asked = payload?.flow === 'action' ? `action "${payload.name ?? ''}"` : payload?.flow;
        if (!binding) {
          if (payload?.flow === 'action') log(`[App] Flow requested: ${asked} - ignored: no action has this name`);
          return;
        }
        // A switched-off action stays off however it is asked for.
        if (!binding.enabled(now)) {
          log(`[App] Flow requested: ${asked} - ignored: ${binding.name(now)} is switched off in Settings`);
          return;
        }
        if (repeated(binding)) {
          log(`[App] Flow requested: ${asked} - ignored: asked again within ${REPEAT_GAP_MS} ms (a held key repeats)`);
          return;
        }
        log('[App] Flow requested:', asked);
        void binding.flow(pipeline, now);
      }),
      // The popup's original, edited by the user: translated again into the popup.
      host.listen(events.popupRetranslate, ({ payload }) => {
        const text = typeof payload?.text === 'string' ? payload.text : '';
        if (text.trim() === '') return;
        log('[App] Translating the edited original');
        void pipeline.translateEdited(text);
      }),
      host.listen(events.translationResultRequest, () => {
        void pipeline
          .resendLastResult()
          .catch((e) => logError('[App] Could not resend the translation result:', messageOf(e)));
      }),
    ];

    let ended = false;
    const cleanUp = () => {
      if (ended) return;
      ended = true;
      stopGone();
      stopShown();
      stopKeys();
      stopNotices();
      unsubscribe();
      for (const l of listeners) void l.then((stop) => stop());
      const last = state.getState();
      for (const binding of bindingsOf(last)) {
        const accel = binding.accelerator(last);
        void enqueue(() => unregister(accel));
      }
    };
    // A page that goes away still gives its accelerators back.
    const stopGone = page.onGone(cleanUp);
    return cleanUp;
  }

  return { start, settled: () => queue, status };
}
