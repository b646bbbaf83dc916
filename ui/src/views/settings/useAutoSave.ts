import { useEffect, useRef, useState } from 'react';
import type { AppState } from '../../engine/state';
import { events } from '../../host/contract';
import { useEngine } from './engineContext';
import type { SaveState } from './TitleBar';
import { log, error as logError } from '../../engine/log';

const SAVE_DELAY_MS = 500;
const SAVED_SHOWN_MS = 1500;

const PERSISTED = [
  'provider',
  'model',
  'shortcut',
  'popupShortcut',
  'sourceLang',
  'targetLang',
  'autoStart',
  'enhanceEnabled',
  'enhanceShortcut',
  'soundEnabled',
  'loadingEnabled',
  'restoreClipboard',
  'screenAreaShortcut',
] as const satisfies readonly (keyof AppState)[];

function persistedChanged(s: AppState, prev: AppState): boolean {
  return PERSISTED.some((k) => s[k] !== prev[k]) || s.apiKeys[s.provider] !== prev.apiKeys[prev.provider];
}

/**
 * Saves the settings 500 ms after the last change of a persisted setting (and
 * once after mount). On "quit-requested" a pending save runs at once and
 * "quit-ready" follows when it is done. Returns what the save indicator shows.
 */
export function useAutoSave(): SaveState {
  const { state, settings, host } = useEngine();
  const [saveState, setSaveState] = useState<SaveState>('idle');
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    let saveTimer: ReturnType<typeof setTimeout> | undefined;
    const idleTimers = new Set<ReturnType<typeof setTimeout>>();

    const save = async () => {
      saveTimer = undefined;
      setSaveState('saving');
      try {
        await settings.save();
        if (!mounted.current) return;
        setSaveState('saved');
        log('[AutoSave] Settings saved');
        // One timer per save; the first to end returns the indicator to idle.
        const t = setTimeout(() => {
          idleTimers.delete(t);
          setSaveState('idle');
        }, SAVED_SHOWN_MS);
        idleTimers.add(t);
      } catch (e) {
        logError('[AutoSave] Failed:', e);
        if (mounted.current) setSaveState('idle');
      }
    };
    const arm = () => {
      clearTimeout(saveTimer);
      saveTimer = setTimeout(() => void save(), SAVE_DELAY_MS);
    };

    // The host waits only briefly for "quit-ready": a pending change is written
    // now rather than lost, and one already being written is waited for.
    const flushForQuit = async () => {
      if (saveTimer !== undefined) {
        clearTimeout(saveTimer);
        await save();
      } else {
        await settings.settled();
      }
      await host.emit(events.quitReady, {}).catch(() => undefined);
    };
    let listening = true;
    let stopQuit = () => undefined as void;
    void host
      .listen(events.quitRequested, () => void flushForQuit())
      .then((stop) => (listening ? (stopQuit = stop) : stop()))
      .catch(() => undefined);

    arm();
    const unsubscribe = state.subscribe((s, prev) => {
      if (persistedChanged(s, prev)) arm();
    });
    return () => {
      mounted.current = false;
      listening = false;
      stopQuit();
      unsubscribe();
      clearTimeout(saveTimer);
      idleTimers.forEach(clearTimeout);
    };
  }, [state, settings, host]);

  return saveState;
}
