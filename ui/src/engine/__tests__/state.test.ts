import { beforeEach, describe, expect, it } from 'vitest';
import { type AppStateStore, createAppState, settingsOf } from '../state';
import { languageName } from '../providers';

let store: AppStateStore;
beforeEach(() => {
  store = createAppState();
});

describe('AppState operations', () => {
  it.each([
    { source: 'auto', target: 'en', expected: ['auto', 'en'] },
    { source: 'id', target: 'en', expected: ['en', 'id'] },
  ])('swapLanguages from $source/$target', ({ source, target, expected }) => {
    const s = store.getState();
    s.setSourceLang(source);
    s.setTargetLang(target);
    s.swapLanguages();
    const { sourceLang, targetLang } = store.getState();
    expect([sourceLang, targetLang]).toEqual(expected);
  });

  it('setProvider takes the default model; setApiKey stores under the chosen provider', () => {
    const s = store.getState();
    s.setApiKey('k-builtin');
    s.setProvider('openai');
    s.setApiKey('k-openai');
    expect(store.getState()).toMatchObject({
      provider: 'openai',
      model: 'gpt-4o-mini',
      apiKeys: { builtin: 'k-builtin', openai: 'k-openai', openrouter: null, groq: null, gemini: null },
    });
  });

  it('setProvider with an unknown id fails and changes nothing', () => {
    const before = settingsOf(store.getState());
    expect(() => store.getState().setProvider('nonesuch')).toThrow('Unknown provider: nonesuch');
    expect(settingsOf(store.getState())).toEqual(before);
  });

  it('notifies observers once per operation', () => {
    let notified = 0;
    const stop = store.subscribe(() => notified++);
    store.getState().setProvider('gemini');
    store.getState().setError('boom');
    stop();
    expect(notified).toBe(2);
    expect(store.getState()).toMatchObject({ model: 'gemini-2.0-flash', error: 'boom', translationStatus: 'error' });
  });

  it('cancelTranslation aborts the stored handle, and does nothing without one', () => {
    const s = store.getState();
    s.cancelTranslation();
    expect(store.getState()).toMatchObject({ error: null, translationStatus: 'idle' });

    const handle = new AbortController();
    s.setAbortController(handle);
    s.setTranslating(true);
    s.setEnhancing(true);
    s.setTranslationStatus('translating');
    s.cancelTranslation();
    expect(handle.signal.aborted).toBe(true);
    expect(store.getState()).toMatchObject({
      abortController: null,
      isTranslating: false,
      isEnhancing: false,
      translationStatus: 'idle',
      error: 'Cancelled',
    });
  });

  it('reset keeps the handle', () => {
    const handle = new AbortController();
    const s = store.getState();
    s.setAbortController(handle);
    s.setTranslating(true);
    s.setError('x');
    s.reset();
    expect(store.getState()).toMatchObject({ abortController: handle, isTranslating: false, error: null, translationStatus: 'idle' });
  });
});

it.each([
  ['xx', 'xx'],
  ['auto', 'Auto-detect'],
  ['pt', 'Portuguese'],
])('languageName(%s) is %s', (code, name) => {
  expect(languageName(code)).toBe(name);
});
