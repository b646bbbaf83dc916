// The offline provider: Apertium's modes read as language pairs, the flows
// through offline.translate with Auto-detect, what it cannot do, its faults,
// and the first start that settles on it.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { connectHost, HostError } from '../../host/bridge';
import { createFakeHost, type FakeHost } from '../../testing/fakeHost';
import { createFakePageLifecycle } from '../../testing/fakePageLifecycle';
import { offlineMarks } from '../../views/settings/GeneralTab';
import { createEngine, type Engine } from '../engine';
import { countUnknown, OFFLINE_CANNOT_ENHANCE, packageFor, pairFor, parseMode } from '../offline';

describe('modes as language pairs', () => {
  it.each([
    ['eng-spa', { source: 'en', target: 'es', variant: null }],
    ['spa-eng_US', { source: 'es', target: 'en', variant: 'US' }],
    ['en-gl', { source: 'en', target: 'gl', variant: null }],
    ['hbs_HR-eng', { source: 'hr', target: 'en', variant: 'HR' }],
    ['nob-nno', null], // one language of the app's list
    ['xyz-eng', null], // a language the app does not know
    ['-d', null],
  ])('%s', (mode, pair) => {
    expect(parseMode(mode)).toEqual(pair && { mode, ...pair });
  });

  it('takes the plain mode before its variants, and names the package that adds a missing pair', () => {
    const pairs = ['spa-eng_US', 'spa-eng', 'eng-spa'].map((m) => parseMode(m)!);
    expect(pairFor(pairs, 'es', 'en')?.mode).toBe('spa-eng');
    expect(pairFor(pairs.slice(0, 1), 'es', 'en')?.mode).toBe('spa-eng_US');
    expect(pairFor(pairs, 'en', 'ca')).toBeNull();
    expect(packageFor('en', 'ca')).toBe('apertium-eng-cat');
    expect(packageFor('ca', 'en')).toBe('apertium-eng-cat');
    expect(packageFor('en', 'ja')).toBeNull();
  });

  it('counts the words and the unknown-word marks of a marked translation', () => {
    expect(countUnknown('Hola *zorblat, 3 *x1 a*b')).toEqual({ words: 6, unknown: 2 });
    expect(countUnknown('')).toEqual({ words: 0, unknown: 0 });
  });

  it('the language selectors mark offline-ready choices and the package of a missing one', () => {
    const pairs = ['eng-spa', 'spa-eng'].map((m) => parseMode(m)!);
    const marks = offlineMarks(pairs, 'en', 'es');
    expect([marks.source('en'), marks.source('ca'), marks.source('ja'), marks.source('es')]).toEqual([' ✓ offline', ' (apertium-spa-cat)', '', '']);
    expect([marks.target('es'), marks.target('ca')]).toEqual([' ✓ offline', ' (apertium-eng-cat)']);
    expect(marks.line()).toEqual({ ready: true, text: 'Offline-ready: eng-spa' });
    expect(offlineMarks(pairs, 'en', 'ca').line()).toEqual({
      ready: false,
      text: 'The offline pair English → Catalan is not installed: install the Debian package apertium-eng-cat (sudo apt install apertium-eng-cat).',
    });
    expect(offlineMarks(pairs, 'auto', 'de').line()).toEqual({ ready: false, text: 'No offline pair into German is installed' });
  });
});

// ---- flows on the fake host ----

let fake: FakeHost;
let engine: Engine;
let stop: () => void;
let errors: string[] = [];

function quiet() {
  errors = [];
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation((...values: unknown[]) => void errors.push(values.join(' ')));
}

/** The message the last flow failed with, as the console shows it (AppState clears it at the flow's end). */
const failure = () => errors.filter((l) => l.startsWith('[Translate] ERROR: ') || l.startsWith('[Enhance] ERROR: ')).at(-1)?.replace(/^\[\w+\] ERROR: /, '') ?? null;

async function startWith(settings: Record<string, unknown>, apertium: Partial<FakeHost['offline']>) {
  vi.useFakeTimers({ now: 0 });
  quiet();
  fake = createFakeHost();
  Object.assign(fake.offline, { installed: true, modes: ['eng-spa', 'spa-eng'] }, apertium);
  fake.storeFiles.set('settings.json', { settings: { provider: 'offline', ...settings } });
  engine = createEngine(connectHost(fake.transport), createFakePageLifecycle());
  stop = engine.wiring.start();
  await engine.settings.whenLoaded();
  await engine.wiring.settled();
}

async function press(which: 'shortcut' | 'popupShortcut' | 'enhanceShortcut', ms = 1000) {
  fake.pressShortcut(engine.state.getState()[which]);
  await vi.advanceTimersByTimeAsync(ms);
}

const runs = () => fake.callsOf('offline.translate').map((c) => `${c.args.mode}${c.args.keepMarks ? ' marks' : ''}: ${c.args.text}`);

afterEach(async () => {
  stop?.();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('translating offline', () => {
  it('replaces the selection through the chosen pair, without a key and without a request', async () => {
    await startWith({ sourceLang: 'en', targetLang: 'es' }, { translate: ({ text }) => (text === 'Good morning' ? ' Buenos días\n' : '?') });
    fake.clipboard.text = 'Good morning';
    await press('shortcut');
    expect(runs()).toEqual(['eng-spa: Good morning']);
    expect(fake.callsOf('offline.translate')[0].args.timeoutMs).toBe(30000);
    expect(fake.callsOf('clipboard.write_text').at(-1)?.args.text).toBe('Buenos días');
    expect(fake.commandNames()).toContain('simulate_paste');
    expect(fake.callsOf('http.request').length + fake.callsOf('http.stream').length).toBe(0);
    expect(fake.callsOf('credentials.get').map((c) => c.args.account)).not.toContain('offline');
    expect(failure()).toBeNull();
  });

  it('Auto-detect takes the pair with the fewest unknown words and the popup says which', async () => {
    const marked: Record<string, string> = { 'spa-eng': '*Bon *dia a tothom', 'cat-eng': 'Good morning to *tothom' };
    await startWith(
      { sourceLang: 'auto', targetLang: 'en' },
      { modes: ['cat-eng', 'eng-spa', 'spa-eng', 'spa-eng_US'], translate: ({ mode, keepMarks }) => (keepMarks ? marked[mode] : 'Good morning everyone') },
    );
    fake.clipboard.text = 'Bon dia a tothom';
    await press('popupShortcut');
    expect(runs().sort()).toEqual(['cat-eng marks: Bon dia a tothom', 'cat-eng: Bon dia a tothom', 'spa-eng marks: Bon dia a tothom']);
    const shown = fake.callsOf('translation-result').at(-1)?.args.payload as Record<string, unknown>;
    expect(shown).toMatchObject({ translated: 'Good morning everyone', sourceLang: 'ca', targetLang: 'en' });
    expect(shown.note).toBe('Offline (Apertium, cat-eng): Catalan detected, 1 of 4 words unknown');
  });

  it('Auto-detect with one pair runs the translation beside the count, and asks when most words are unknown', async () => {
    await startWith({ sourceLang: 'auto', targetLang: 'es' }, { translate: ({ keepMarks }) => (keepMarks ? '*Guten *Morgen' : 'Guten Morgen') });
    fake.clipboard.text = 'Guten Morgen';
    await press('shortcut');
    expect(runs().sort()).toEqual(['eng-spa marks: Guten Morgen', 'eng-spa: Guten Morgen']);
    expect(failure()).toBe(
      'Offline translation could not tell the language of this text (unknown words: English: 2 of 2). Choose its source language in Settings.',
    );
    expect(fake.commandNames()).not.toContain('simulate_paste');
  });

  it.each([
    ['a pair that is not installed', { sourceLang: 'en', targetLang: 'ca' }, {}, 'The offline pair English → Catalan is not installed: install the Debian package apertium-eng-cat (sudo apt install apertium-eng-cat).'],
    ['a pair Debian does not have', { sourceLang: 'en', targetLang: 'ja' }, {}, 'Debian has no offline pair English → Japanese: choose other languages or another provider.'],
    ['nothing into the target', { sourceLang: 'auto', targetLang: 'ca' }, {}, 'No offline pair into Catalan is installed: install one, for example sudo apt install apertium-eng-cat.'],
    ['no apertium at all', { sourceLang: 'en', targetLang: 'es' }, { installed: false, modes: [] }, 'Apertium is not installed: install the Debian packages apertium and a language pair (sudo apt install apertium apertium-eng-spa).'],
    ['a run that timed out on the host', { sourceLang: 'en', targetLang: 'es' }, {
      translate: () => {
        throw new HostError('Offline translation did not finish within 30 s and was stopped (pair eng-spa).', 'timeout');
      },
    }, 'Offline translation did not finish within 30 s and was stopped (pair eng-spa).'],
    ['a crash', { sourceLang: 'en', targetLang: 'es' }, {
      translate: () => {
        throw new HostError('Apertium stopped unexpectedly (signal 11, Segmentation fault) (pair eng-spa).');
      },
    }, 'Apertium stopped unexpectedly (signal 11, Segmentation fault) (pair eng-spa).'],
  ])('%s: the flow ends with a plain message', async (_name, settings, apertium, message) => {
    await startWith(settings, apertium as Partial<FakeHost['offline']>);
    fake.clipboard.text = 'Good morning';
    await press('shortcut');
    expect(failure()).toBe(message);
    expect(engine.state.getState().isTranslating).toBe(false);
    expect(fake.commandNames()).not.toContain('simulate_paste');
  });

  it('a host that never answers ends the flow 2 s after the bound; a cancel ends the run on the host', async () => {
    await startWith({ sourceLang: 'en', targetLang: 'es' }, { translate: () => new Promise<string>(() => undefined) });
    fake.clipboard.text = 'Good morning';
    await press('shortcut', 31_000);
    expect(engine.state.getState().isTranslating).toBe(true);
    await vi.advanceTimersByTimeAsync(1_500);
    expect(failure()).toBe('Offline translation did not finish within 30 s');
    expect(fake.offline.cancelled).toEqual([fake.callsOf('offline.translate')[0].args.id]);

    await press('shortcut');
    engine.state.getState().cancelTranslation();
    await vi.advanceTimersByTimeAsync(100);
    expect(fake.offline.cancelled).toHaveLength(2);
    expect(engine.state.getState().isTranslating).toBe(false);
  });

  it('Enhance says plainly that it cannot, before anything is copied', async () => {
    await startWith({ sourceLang: 'en', targetLang: 'es', enhanceEnabled: true }, {});
    fake.clipboard.text = 'Good morning';
    await press('enhanceShortcut');
    expect(failure()).toBe(OFFLINE_CANNOT_ENHANCE);
    expect(fake.commandNames()).not.toContain('simulate_copy');
    expect(runs()).toEqual([]);
    await expect(engine.translator.enhanceText({ text: 'x', targetLang: 'es', apiKey: '', provider: 'offline', model: '' })).rejects.toThrow(
      OFFLINE_CANNOT_ENHANCE,
    );
  });

  it('the installed pairs are read again when the settings window is shown', async () => {
    vi.useFakeTimers({ now: 0 });
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    fake = createFakeHost();
    Object.assign(fake.offline, { installed: true, modes: ['eng-spa'] });
    const page = createFakePageLifecycle();
    engine = createEngine(connectHost(fake.transport), page);
    stop = engine.start();
    await vi.advanceTimersByTimeAsync(10);
    expect(engine.offline.store.getState().modes).toEqual(['eng-spa']);
    fake.offline.modes = ['eng-cat', 'eng-spa'];
    page.show();
    await vi.advanceTimersByTimeAsync(10);
    expect(engine.offline.store.getState().pairs.map((p) => p.mode)).toEqual(['eng-cat', 'eng-spa']);
  });
});

describe('the first start', () => {
  async function firstStart(desktopLanguage: string, modes: string[]) {
    vi.useFakeTimers({ now: 0 });
    quiet();
    fake = createFakeHost();
    fake.config = { ...fake.config, apiUrl: '', builtinKey: '' };
    Object.assign(fake.offline, { installed: true, modes, desktopLanguage });
    engine = createEngine(connectHost(fake.transport), createFakePageLifecycle());
    stop = engine.wiring.start();
    await vi.advanceTimersByTimeAsync(2000);
    await engine.settings.whenLoaded();
    await engine.wiring.settled();
  }

  it('with no provider that answers, starts on an installed pair from the desktop language into the target, and says so', async () => {
    await firstStart('es', ['eng-spa', 'spa-eng']);
    expect(engine.state.getState().provider).toBe('offline');
    expect(engine.notices.getState().message).toBe(
      'No online provider is set up: translating offline with Apertium (Spanish → English). Choose another provider in Settings at any time.',
    );
  });

  it.each([
    ['a desktop language without a pair', 'de', ['eng-spa', 'spa-eng']],
    ['a pair only the other way', 'es', ['eng-spa']],
    ['a C locale', '', ['eng-spa', 'spa-eng']],
  ])('%s stays on the built-in entry', async (_name, language, modes) => {
    await firstStart(language, modes);
    expect(engine.state.getState().provider).toBe('builtin');
    expect(engine.notices.getState().message).toBeNull();
  });
});
