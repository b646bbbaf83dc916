import { beforeEach, describe, expect, it } from 'vitest';
import { initialValues, settingsOf, useAppState } from '../state';
import { languageName } from '../providers';

beforeEach(() => {
  useAppState.setState(initialValues());
});

describe('AppState operations', () => {
  it.each([
    { source: 'auto', target: 'en', expected: ['auto', 'en'] },
    { source: 'id', target: 'en', expected: ['en', 'id'] },
  ])('swapLanguages from $source/$target', ({ source, target, expected }) => {
    const s = useAppState.getState();
    s.setSourceLang(source);
    s.setTargetLang(target);
    s.swapLanguages();
    const { sourceLang, targetLang } = useAppState.getState();
    expect([sourceLang, targetLang]).toEqual(expected);
  });

  it('setProvider takes the default model; setApiKey stores under the chosen provider', () => {
    const s = useAppState.getState();
    s.setApiKey('k-builtin');
    s.setProvider('openai');
    s.setApiKey('k-openai');
    expect(useAppState.getState()).toMatchObject({
      provider: 'openai',
      model: 'gpt-4o-mini',
      apiKeys: { builtin: 'k-builtin', openai: 'k-openai', openrouter: null, groq: null, gemini: null },
    });
  });

  it('setProvider with an unknown id fails and changes nothing', () => {
    const before = settingsOf(useAppState.getState());
    expect(() => useAppState.getState().setProvider('nonesuch')).toThrow('Unknown provider: nonesuch');
    expect(settingsOf(useAppState.getState())).toEqual(before);
  });

  it('notifies observers once per operation', () => {
    let notified = 0;
    const stop = useAppState.subscribe(() => notified++);
    useAppState.getState().setProvider('gemini');
    useAppState.getState().setError('boom');
    stop();
    expect(notified).toBe(2);
    expect(useAppState.getState()).toMatchObject({ model: 'gemini-2.0-flash', error: 'boom', translationStatus: 'error' });
  });

  it('cancelTranslation aborts the stored handle, and does nothing without one', () => {
    const s = useAppState.getState();
    s.cancelTranslation();
    expect(useAppState.getState()).toMatchObject({ error: null, translationStatus: 'idle' });

    const handle = new AbortController();
    s.setAbortController(handle);
    s.setTranslating(true);
    s.setEnhancing(true);
    s.setTranslationStatus('translating');
    s.cancelTranslation();
    expect(handle.signal.aborted).toBe(true);
    expect(useAppState.getState()).toMatchObject({
      abortController: null,
      isTranslating: false,
      isEnhancing: false,
      translationStatus: 'idle',
      error: 'Cancelled',
    });
  });

  it('reset keeps the handle', () => {
    const handle = new AbortController();
    const s = useAppState.getState();
    s.setAbortController(handle);
    s.setTranslating(true);
    s.setError('x');
    s.reset();
    expect(useAppState.getState()).toMatchObject({ abortController: handle, isTranslating: false, error: null, translationStatus: 'idle' });
  });
});

it.each([
  ['xx', 'xx'],
  ['auto', 'Auto-detect'],
  ['pt', 'Portuguese'],
])('languageName(%s) is %s', (code, name) => {
  expect(languageName(code)).toBe(name);
});
