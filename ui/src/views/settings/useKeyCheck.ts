import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { createKeyVerdicts, type KeyVerdict } from '../../engine/keyVerdicts';
import { redact } from '../../engine/redact';
import { useAppState, useEngine } from './engineContext';
import { log, error as logError, messageOf } from '../../engine/log';

export type KeyCheckState = 'idle' | 'testing' | 'valid' | 'invalid';

export interface KeyCheck {
  state: KeyCheckState;
  /** Whether the chosen key is long enough to be tested. */
  testable: boolean;
  /** Tests the chosen key now (the "Test" action). */
  test(): void;
  /** For the custom provider: what the server answered, in words (names the URL on failure). */
  message?: string;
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
  const { translator, services, settings, checkCustom } = useEngine();
  const verdicts = useMemo(() => createKeyVerdicts(services), [services]);
  const [state, setState] = useState<KeyCheckState>('idle');
  const [message, setMessage] = useState<string | undefined>(undefined);
  const provider = useAppState((s) => s.provider);
  const model = useAppState((s) => s.model);
  const key = useAppState((s) => s.apiKeys[s.provider]);
  // The custom provider is tested by its address; its key is optional.
  const baseUrl = useAppState((s) => (s.provider === 'custom' ? s.customBaseUrl : ''));
  const custom = provider === 'custom';
  const [loaded, setLoaded] = useState(false);
  // Bumped by every change: a verdict for a key or provider that has since
  // changed is dropped instead of painting the new key's field.
  const round = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const seenStart = useRef(false);
  const current = useRef({ provider, model, key, baseUrl });
  current.current = { provider, model, key, baseUrl };

  useEffect(() => {
    let live = true;
    void settings.whenLoaded().then(() => live && setLoaded(true));
    return () => {
      live = false;
    };
  }, [settings]);

  const run = useCallback(
    async (mine: number) => {
      const { provider: p, model: m, key: k, baseUrl: b } = current.current;
      if (p === 'custom') {
        if (!b.trim()) return;
        setState('testing');
        const check = await checkCustom(b, k ?? null, m);
        if (check.ok) log('[API Test] Valid!');
        else logError('[API Test] Invalid:', check.message);
        if (mine !== round.current) return;
        setState(check.ok ? 'valid' : 'invalid');
        // The status line may quote the server's answer: masked like every shown text.
        setMessage(redact(check.message));
        return;
      }
      if (!k) return;
      setState('testing');
      let verdict: KeyVerdict;
      try {
        await translator.translateText({ text: 'Hi', sourceLang: 'en', targetLang: 'id', apiKey: k, provider: p, model: m });
        verdict = 'valid';
        log('[API Test] Valid!');
      } catch (e) {
        verdict = 'invalid';
        logError('[API Test] Invalid:', messageOf(e));
      }
      void verdicts.remember(p, k, verdict);
      if (mine === round.current) setState(verdict);
    },
    [translator, verdicts, checkCustom],
  );

  useEffect(() => {
    if (!loaded) return;
    const mine = ++round.current;
    const atStart = !seenStart.current;
    seenStart.current = true;
    setState('idle');
    setMessage(undefined);
    if (custom) {
      // A server on this machine answers at once and costs nothing: no remembered verdict.
      if (!baseUrl.trim()) return;
      timer.current = setTimeout(() => void run(mine), atStart ? 0 : TEST_DELAY_MS);
      return () => {
        clearTimeout(timer.current);
        round.current++;
      };
    }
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
  }, [loaded, key, provider, verdicts, run, custom, baseUrl]);

  const testable = custom ? baseUrl.trim() !== '' : !!key && key.length >= MIN_KEY_LENGTH;
  const test = useCallback(() => {
    clearTimeout(timer.current);
    void run(++round.current);
  }, [run]);

  return { state, testable, test, ...(custom && message ? { message } : {}) };
}
