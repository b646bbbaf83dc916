// Start-up wiring of the settings window's page: load the settings, bind the
// three global shortcuts to the flows and keep them in step with AppState,
// listen for the loading view's cancel, the popup's request for its result and
// the flows the command line asks for, and report failed flows the user
// cannot see.
// Whether each binding holds its combination is kept in `status`, which the
// views show beside every shortcut.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { Host, ShortcutEvent } from '../host/bridge';
import { events, type FlowName } from '../host/contract';
import { platform } from '../host/platform';
import type { PageLifecycle } from '../host/pageLifecycle';
import type { Services } from '../host/services';
import type { CredentialKeys } from './keys';
import { hasHostCode } from '../host/transport';
import { ACTION_NAMES, type ActionId, sameCombination } from './accelerators';
import type { Pipeline } from './pipeline';
import type { SettingsStorage } from './settings';
import type { AppState, AppStateStore } from './state';
import { error as logError, log, messageOf } from './log';
import { notifyFlowFailures } from './flowNotices';

interface Binding {
  id: ActionId & FlowName;
  accelerator(s: AppState): string;
  active(s: AppState): boolean;
  flow(pipeline: Pipeline): Promise<void>;
}

const BINDINGS: readonly Binding[] = [
  { id: 'translate', accelerator: (s) => s.shortcut, active: () => true, flow: (p) => p.translate(false) },
  { id: 'popup', accelerator: (s) => s.popupShortcut, active: () => true, flow: (p) => p.translatePopup() },
  { id: 'enhance', accelerator: (s) => s.enhanceShortcut, active: (s) => !!s.enhanceEnabled, flow: (p) => p.enhance() },
  { id: 'screen-area', accelerator: (s) => s.screenAreaShortcut, active: () => true, flow: (p) => p.translateScreenArea() },
];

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

export type ShortcutStatus = Record<ActionId, Registration>;
export type ShortcutStatusStore = StoreApi<ShortcutStatus>;

/** The words for a refused registration; the host's text goes to the log. */
export function refusalReason(e: unknown): string {
  if (hasHostCode(e, 'in_use')) return 'used by another application';
  if (hasHostCode(e, 'desktop_bound')) return 'this desktop binds shortcuts only in its own keyboard settings';
  return 'refused by the desktop';
}

/** What the user does where the desktop keeps every shortcut: bind the action's command there. */
export function desktopRemedy(id: ActionId): string {
  return `Bind the command "quillbox --${id}" in the desktop's keyboard settings (Tutorial tab).`;
}

export interface Wiring {
  /**
   * Runs the engine of the settings window's page. Returns the clean-up, which
   * unregisters the three accelerators and removes the listeners.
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
    for (const b of BINDINGS) initial[b.id] = { accelerator: b.accelerator(first), state: b.active(first) ? 'pending' : 'off' };
    return initial;
  });
  const mark = (id: ActionId, registration: Registration) => status.setState({ [id]: registration } as Partial<ShortcutStatus>);

  // Registrations belong to the whole app, so every procedure of every wiring
  // runs in one queue: an old accelerator is gone before its successor is taken.
  let queue: Promise<void> = Promise.resolve();
  function enqueue(step: () => Promise<void>): Promise<void> {
    queue = queue.then(step, step);
    return queue;
  }

  function handlerFor(binding: Binding) {
    return (event: ShortcutEvent) => {
      log('[Shortcut] Event received:', event);
      if (event.state !== 'Pressed') return;
      log('[Shortcut] Triggering callback');
      void binding.flow(pipeline);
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
      for (const other of BINDINGS) {
        const held = status.getState()[other.id];
        if (other !== binding && held.state === 'active' && sameCombination(held.accelerator, accelerator, platform())) {
          mark(other.id, { accelerator: held.accelerator, state: 'failed', reason: `taken by ${ACTION_NAMES[binding.id]}` });
        }
      }
    } catch (e) {
      logError('[Shortcut] Failed to register:', messageOf(e));
      const remedy = hasHostCode(e, 'desktop_bound') ? desktopRemedy(binding.id) : undefined;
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
    for (const binding of BINDINGS) {
      const accel = binding.accelerator(now);
      if (binding.active(now)) void enqueue(() => register(accel, binding));
      else void enqueue(() => release(accel, binding));
    }

    const unsubscribe = state.subscribe((next, prev) => {
      for (const binding of BINDINGS) follow(binding, prev, next);
    });

    const listeners = [
      host.listen(events.translationCancel, () => {
        log('[App] Cancel event received');
        state.getState().cancelTranslation();
      }),
      // The command line's flows: the same flows, under the same busy flag and switch, as the shortcuts'.
      host.listen(events.runFlow, ({ payload }) => {
        const binding = BINDINGS.find((b) => b.id === payload?.flow);
        if (!binding) return;
        // A switched-off action stays off however it is asked for.
        if (!binding.active(state.getState())) {
          log(`[App] Flow requested: ${binding.id} - ignored: ${ACTION_NAMES[binding.id]} is switched off in Settings`);
          return;
        }
        log('[App] Flow requested:', binding.id);
        void binding.flow(pipeline);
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
      for (const binding of BINDINGS) {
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
