// What this desktop session gives the app (shortcuts, synthesized keys, the
// application in front), asked of the host once per settings page: each role
// goes to the console, and what is missing to the status bar.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { DesktopBackends, Services } from '../host/services';
import { log, warn } from './log';
import type { NoticeStore } from './notices';

export interface DesktopState {
  /** Null until the host has answered. */
  backends: DesktopBackends | null;
}

export interface DesktopReport {
  store: StoreApi<DesktopState>;
  /** Asks the host (once; later calls return the same answer). A host without the route leaves it null. */
  load(): Promise<void>;
}

/** Whether the desktop binds the app's shortcuts only through its own keyboard settings. */
export function shortcutsThroughDesktop(backends: DesktopBackends | null): boolean {
  return backends?.roles.some((r) => r.role === 'shortcuts' && r.backend === 'desktop-commands') ?? false;
}

export function createDesktopReport(services: Pick<Services, 'app'>, notices: NoticeStore): DesktopReport {
  const store = createStore<DesktopState>()(() => ({ backends: null }));
  let loading: Promise<void> | null = null;

  async function ask(): Promise<void> {
    let backends: DesktopBackends;
    try {
      backends = await services.app.backends();
    } catch {
      return;
    }
    store.setState({ backends });
    for (const { role, backend, missing, fallback } of backends.roles) {
      if (!backend) warn(`[Desktop] ${role}: missing (${missing})`);
      else log(`[Desktop] ${role}: ${backend}${fallback ? ` (fallback; ${missing})` : ''}`);
    }
    if (backends.summary) notices.getState().show(backends.summary);
  }

  return {
    store,
    load: () => (loading ??= ask()),
  };
}
