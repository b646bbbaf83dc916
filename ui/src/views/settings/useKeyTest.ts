import { useEffect, useRef, useState } from 'react';
import { useAppState } from '../../engine/state';
import { translateText } from '../../engine/translate';

export type KeyTest = 'idle' | 'testing' | 'valid' | 'invalid';

const TEST_DELAY_MS = 1500;
const MIN_KEY_LENGTH = 10;

/**
 * The live test of the chosen provider's key: one request 1.5 s after the last
 * change of key, provider or model. Lives with the settings window so the test
 * keeps running while another tab is shown.
 */
export function useKeyTest(): KeyTest {
  const [keyTest, setKeyTest] = useState<KeyTest>('idle');
  const provider = useAppState((s) => s.provider);
  const model = useAppState((s) => s.model);
  const key = useAppState((s) => s.apiKeys[s.provider]);
  // Bumped by every change: a verdict for a key, provider or model that has
  // since changed is dropped instead of painting the new key's field.
  const round = useRef(0);

  useEffect(() => {
    const mine = ++round.current;
    setKeyTest('idle');
    if (!key || key.length < MIN_KEY_LENGTH) return;
    const timer = setTimeout(async () => {
      setKeyTest('testing');
      try {
        await translateText({ text: 'Hi', sourceLang: 'en', targetLang: 'id', apiKey: key, provider, model });
        if (mine !== round.current) return;
        setKeyTest('valid');
        console.log('[API Test] Valid!');
      } catch (e) {
        if (mine !== round.current) return;
        setKeyTest('invalid');
        console.error('[API Test] Invalid:', e);
      }
    }, TEST_DELAY_MS);
    return () => {
      clearTimeout(timer);
      round.current++;
    };
  }, [key, provider, model]);

  return keyTest;
}
