import { useEffect, useRef, useState } from 'react';
import { useAppState, useEngine } from './engineContext';

export type KeyCheck = 'idle' | 'testing' | 'valid' | 'invalid';

const TEST_DELAY_MS = 1500;
const MIN_KEY_LENGTH = 10;

/**
 * The live test of the chosen provider's key: one request 1.5 s after the last
 * change of key, provider or model. Lives with the settings window so the test
 * keeps running while another tab is shown.
 */
export function useKeyCheck(): KeyCheck {
  const { translator } = useEngine();
  const [keyCheck, setKeyCheck] = useState<KeyCheck>('idle');
  const provider = useAppState((s) => s.provider);
  const model = useAppState((s) => s.model);
  const key = useAppState((s) => s.apiKeys[s.provider]);
  // Bumped by every change: a verdict for a key, provider or model that has
  // since changed is dropped instead of painting the new key's field.
  const round = useRef(0);

  useEffect(() => {
    const mine = ++round.current;
    setKeyCheck('idle');
    if (!key || key.length < MIN_KEY_LENGTH) return;
    const timer = setTimeout(async () => {
      setKeyCheck('testing');
      try {
        await translator.translateText({ text: 'Hi', sourceLang: 'en', targetLang: 'id', apiKey: key, provider, model });
        if (mine !== round.current) return;
        setKeyCheck('valid');
        console.log('[API Test] Valid!');
      } catch (e) {
        if (mine !== round.current) return;
        setKeyCheck('invalid');
        console.error('[API Test] Invalid:', e);
      }
    }, TEST_DELAY_MS);
    return () => {
      clearTimeout(timer);
      round.current++;
    };
  }, [key, provider, model, translator]);

  return keyCheck;
}
