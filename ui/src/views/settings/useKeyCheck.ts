import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { createKeyVerdicts, type KeyVerdict } from '../../engine/keyVerdicts';
import { useAppState, useEngine } from './engineContext';

export type KeyCheckState = 'idle' | 'testing' | 'valid' | 'invalid';

export interface KeyCheck {
  state: KeyCheckState;
  /** Whether the chosen key is long enough to be tested. */
  testable: boolean;
  /** Tests the chosen key now (the "Test" action). */
  test(): void;
}

const TEST_DELAY_MS = 1500;
const MIN_KEY_LENGTH = 10;

/**
 * The key test of the chosen provider. Each test is a paid request, so one runs
 * only 1.5 s after the user changed the key or the provider, or at once when
 * the user asks. At start, and whenever the key and provider are ones tested
 * before, the remembered verdict is shown instead (see engine/keyVerdicts.ts).
 * Lives with the settings window so the test keeps running while another tab
 * is shown.
 */
export function useKeyCheck(): KeyCheck {
  const { translator, services, settings } = useEngine();
  const verdicts = useMemo(() => createKeyVerdicts(services), [services]);
  const [state, setState] = useState<KeyCheckState>('idle');
  const provider = useAppState((s) => s.provider);
  const model = useAppState((s) => s.model);
  const key = useAppState((s) => s.apiKeys[s.provider]);
  const [loaded, setLoaded] = useState(false);
  // Bumped by every change: a verdict for a key or provider that has since
  // changed is dropped instead of painting the new key's field.
  const round = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const seenStart = useRef(false);
  const current = useRef({ provider, model, key });
  current.current = { provider, model, key };

  useEffect(() => {
    let live = true;
    void settings.whenLoaded().then(() => live && setLoaded(true));
    return () => {
      live = false;
    };
  }, [settings]);

  const run = useCallback(
    async (mine: number) => {
      const { provider: p, model: m, key: k } = current.current;
      if (!k) return;
      setState('testing');
      let verdict: KeyVerdict;
      try {
        await translator.translateText({ text: 'Hi', sourceLang: 'en', targetLang: 'id', apiKey: k, provider: p, model: m });
        verdict = 'valid';
        console.log('[API Test] Valid!');
      } catch (e) {
        verdict = 'invalid';
        console.error('[API Test] Invalid:', e);
      }
      void verdicts.remember(p, k, verdict);
      if (mine === round.current) setState(verdict);
    },
    [translator, verdicts],
  );

  useEffect(() => {
    if (!loaded) return;
    const mine = ++round.current;
    const atStart = !seenStart.current;
    seenStart.current = true;
    setState('idle');
    if (!key || key.length < MIN_KEY_LENGTH) return;
    if (!atStart) timer.current = setTimeout(() => void run(mine), TEST_DELAY_MS);
    // A key tested before needs no new request: its verdict is shown at once.
    void verdicts.recall(provider, key).then((known) => {
      if (!known || mine !== round.current) return;
      clearTimeout(timer.current);
      setState(known);
    });
    return () => {
      clearTimeout(timer.current);
      round.current++;
    };
  }, [loaded, key, provider, verdicts, run]);

  const testable = !!key && key.length >= MIN_KEY_LENGTH;
  const test = useCallback(() => {
    clearTimeout(timer.current);
    void run(++round.current);
  }, [run]);

  return { state, testable, test };
}
