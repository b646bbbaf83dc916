// Start-up wiring of the settings window's page: load the settings, bind the
// three global shortcuts to the flows and keep them in step with AppState, and
// listen for the loading view's cancel and the popup's request for its result.
import type { Host, ShortcutEvent } from '../host/bridge';
import { events } from '../host/contract';
import type { Services } from '../host/services';
import type { CredentialKeys } from './keys';
import type { Pipeline } from './pipeline';
import type { SettingsStorage } from './settings';
import type { AppState, AppStateStore } from './state';
import { error as logError, log, messageOf } from './log';

interface Binding {
  accelerator(s: AppState): string;
  active(s: AppState): boolean;
  flow(pipeline: Pipeline): Promise<void>;
}

const BINDINGS: readonly Binding[] = [
  { accelerator: (s) => s.shortcut, active: () => true, flow: (p) => p.translate(false) },
  { accelerator: (s) => s.popupShortcut, active: () => true, flow: (p) => p.translatePopup() },
  { accelerator: (s) => s.enhanceShortcut, active: (s) => !!s.enhanceEnabled, flow: (p) => p.enhance() },
];

export interface Wiring {
  /**
   * Runs the engine of the settings window's page. Returns the clean-up, which
   * unregisters the three accelerators and removes the listeners.
   */
  start(): () => void;
  /** Resolves when every queued register and unregister has run. */
  settled(): Promise<void>;
}

export interface WiringParts {
  host: Host;
  services: Pick<Services, 'globalShortcut'>;
  state: AppStateStore;
  settings: SettingsStorage;
  keys: Pick<CredentialKeys, 'watch' | 'retryNow'>;
  pipeline: Pipeline;
}

export function createWiring({ host, services, state, settings, keys, pipeline }: WiringParts): Wiring {
  const { globalShortcut } = services;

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
    } catch (e) {
      logError('[Shortcut] Failed to register:', messageOf(e));
    }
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
      void enqueue(() => unregister(oldAccel));
    } else if (!was && now) {
      void enqueue(() => register(newAccel, binding));
    }
  }

  function start(): () => void {
    void settings.load();
    // Keys that could not be read are read again on a schedule, and at once
    // when the settings window is shown (the user may just have unlocked the keyring).
    const stopKeys = keys.watch();
    const onShown = () => {
      if (document.visibilityState === 'visible') keys.retryNow();
    };
    document.addEventListener('visibilitychange', onShown);
    window.addEventListener('focus', onShown);

    const first = state.getState();
    for (const binding of BINDINGS) {
      const accel = binding.accelerator(first);
      if (binding.active(first)) void enqueue(() => register(accel, binding));
      else void enqueue(() => unregister(accel));
    }

    const unsubscribe = state.subscribe((next, prev) => {
      for (const binding of BINDINGS) follow(binding, prev, next);
    });

    const listeners = [
      host.listen(events.translationCancel, () => {
        log('[App] Cancel event received');
        state.getState().cancelTranslation();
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
      window.removeEventListener('pagehide', cleanUp);
      document.removeEventListener('visibilitychange', onShown);
      window.removeEventListener('focus', onShown);
      stopKeys();
      unsubscribe();
      for (const l of listeners) void l.then((stop) => stop());
      const last = state.getState();
      for (const binding of BINDINGS) {
        const accel = binding.accelerator(last);
        void enqueue(() => unregister(accel));
      }
    };
    // A page that goes away without unmounting its views still gives its accelerators back.
    window.addEventListener('pagehide', cleanUp);
    return cleanUp;
  }

  return { start, settled: () => queue };
}
