// The history of finished flows, as the page sees it: what a flow hands over
// (if the settings let it be kept), the host's word on whether it is being
// kept, and the limits applied when they change. The entries themselves live
// in the host's database (history.* routes); a failure here never touches a flow.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { hasHostCode } from '../host/transport';
import type { HistoryKeep, HistoryStatus, Services } from '../host/services';
import type { FinishedFlow, FlowRecorder } from './flow/context';
import type { AppState, AppStateStore } from './state';
import { log, messageOf, warn } from './log';

export const PAUSE_MS = 60 * 60 * 1000;

export interface HistoryView {
  /** The host's last word; null until it answered. */
  status: HistoryStatus | null;
  /** Something the user should see once (a toast); `seq` tells a new one from the last. */
  alert: { seq: number; text: string } | null;
  /** Counts the entries added through this page: the History tab reads again when it moves. */
  added: number;
}

export interface History extends FlowRecorder {
  store: StoreApi<HistoryView>;
  /** Asks the host where the history stands and applies the limits; follows their changes. Gives the clean-up. */
  start(): () => void;
}

export function keepOf(s: Pick<AppState, 'historyMaxEntries' | 'historyMaxDays'>): HistoryKeep {
  return { entries: s.historyMaxEntries, days: s.historyMaxDays };
}

/** Why a finished flow is not kept, or null when it is. */
export function notKeptBecause(s: AppState, flow: Pick<FinishedFlow, 'terminal'>, now: number): string | null {
  if (!s.historyEnabled) return 'the history is off';
  if (s.historyPausedUntil > now) return 'the history is paused';
  if (flow.terminal && !s.historyTerminals) return 'texts from terminals are not kept';
  return null;
}

export function notKeptText(reason: string): string {
  return `History is not being kept: ${reason}`;
}

export function createHistory(services: Pick<Services, 'history'>, state: AppStateStore): History {
  const store = createStore<HistoryView>()(() => ({ status: null, alert: null, added: 0 }));
  let seq = 0;
  const alert = (text: string) => store.setState({ alert: { seq: ++seq, text } });

  /** The history stopped being written: said once, until it works again. */
  function lost(reason: string) {
    const was = store.getState().status;
    const status: HistoryStatus = { path: was?.path ?? '', setAside: was?.setAside ?? '', kept: false, reason };
    store.setState({ status });
    if (was && !was.kept) return;
    warn(`[History] ${notKeptText(reason)}`);
    alert(notKeptText(reason));
  }

  async function refresh(): Promise<void> {
    try {
      const status = await services.history.status();
      store.setState({ status });
      if (status.setAside) {
        const text = `The history file could not be read: it was kept as ${status.setAside} and a new history started`;
        warn(`[History] ${text}`);
        alert(text);
      }
      if (!status.kept) {
        warn(`[History] ${notKeptText(status.reason)}`);
        alert(notKeptText(status.reason));
      }
    } catch (e) {
      warn('[History] Could not ask where the history stands:', messageOf(e));
    }
  }

  function prune(): void {
    services.history.prune(keepOf(state.getState())).catch((e) => warn('[History] Could not apply the limits:', messageOf(e)));
  }

  return {
    store,
    record(flow) {
      const s = state.getState();
      const why = notKeptBecause(s, flow, Date.now());
      if (why) {
        if (s.historyEnabled) log(`[History] Not kept: ${why}`);
        return;
      }
      const { startedAt, ...rest } = flow;
      services.history.add({ ...rest, createdAt: startedAt }, keepOf(s)).then(
        () => {
          const was = store.getState().status;
          store.setState((v) => ({ added: v.added + 1 }));
          if (was && !was.kept) store.setState({ status: { ...was, kept: true, reason: '' } });
        },
        (e) => {
          // One text too large is that entry's matter, not the history's.
          if (hasHostCode(e, 'too_large')) warn(`[History] Not kept: ${messageOf(e)}`);
          else lost(messageOf(e));
        },
      );
    },
    start() {
      void refresh().then(prune);
      return state.subscribe((next, prev) => {
        if (next.historyMaxEntries !== prev.historyMaxEntries || next.historyMaxDays !== prev.historyMaxDays) prune();
      });
    },
  };
}
