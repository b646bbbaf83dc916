// How the settings window's views reach the page's engine: one React context,
// set up by SettingsPage with the engine main.tsx made and started (and by the
// tests around the view under test).
import { createContext, type ReactNode, useContext } from 'react';
import { useStore } from 'zustand';
import type { ActionId } from '../../engine/accelerators';
import { shortcutsThroughDesktop } from '../../engine/desktop';
import type { Engine } from '../../engine/engine';
import type { Registration } from '../../engine/wiring';
import type { ServerModelsState } from '../../engine/providers';
import type { AppState } from '../../engine/state';

const EngineContext = createContext<Engine | null>(null);

export function EngineProvider({ engine, children }: { engine: Engine; children: ReactNode }) {
  return <EngineContext.Provider value={engine}>{children}</EngineContext.Provider>;
}

export function useEngine(): Engine {
  const engine = useContext(EngineContext);
  if (!engine) throw new Error('The settings views need an engine: render them inside <EngineProvider>');
  return engine;
}

/** A value of AppState; the view renders again when it changes. */
export function useAppState<T>(selector: (s: AppState) => T): T {
  return useStore(useEngine().state, selector);
}

export function useServerModels<T>(selector: (s: ServerModelsState) => T): T {
  return useStore(useEngine().serverModels, selector);
}

const NO_REGISTRATION: Registration = { accelerator: '', state: 'off' };

/** Whether one action's shortcut holds its combination (the wiring's status). */
export function useRegistration(id: ActionId | string): Registration {
  return useStore(useEngine().wiring.status, (s) => s[id] ?? NO_REGISTRATION);
}

/** Whether this desktop binds the app's shortcuts only through its own keyboard settings. */
/** What the user can do to get more on this desktop; empty when nothing. */
export function useDesktopAdvice(): string {
  return useStore(useEngine().desktop.store, (s) => s.backends?.advice ?? '');
}

export function useShortcutsThroughDesktop(): boolean {
  return useStore(useEngine().desktop.store, (s) => shortcutsThroughDesktop(s.backends));
}
