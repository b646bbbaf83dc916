import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HostError } from '../../host/bridge';
import type { HttpResponse } from '../../host/contract';
import type { RecordedCall } from '../../testing/fakeHost';
import { chatAnswer, freshWorld, type World } from '../../testing/world';

let w: World;
const translate = (popupMode?: boolean) => w.engine.pipeline.translate(popupMode);
const translatePopup = () => w.engine.pipeline.translatePopup();
const enhance = () => w.engine.pipeline.enhance();
beforeEach(() => {
  w = freshWorld();
  vi.useFakeTimers({ now: 0 });
  w.state().setProvider('openai');
  w.state().setApiKey('sk-test');
  w.fake.clipboard.text = 'Hello world';
  w.fake.http = () => chatAnswer('Hallo Welt');
});
afterEach(() => {
  vi.useRealTimers();
});

const WATCHED = new Set(['clipboard.save', 'clipboard.read_text', 'clipboard.write_text', 'clipboard.restore', 'http.request', 'http.stream']);

/** The flow as seen by the host: name (with sound or event), and the time of the call. */
function sequence(from = 0): [string, number][] {
  return w.fake.calls
    .filter((c) => c.kind === 'command' || c.kind === 'emit' || WATCHED.has(c.name))
    .slice(from)
    .map((c: RecordedCall) => {
      const detail = c.name === 'play_sound' ? `:${c.args.soundType}` : '';
      return [`${c.kind === 'emit' ? 'emit ' : ''}${c.name}${detail}`, c.at];
    });
}

// No fixed waits: each step follows the host's answer to the one before.
const REPLACE = (paste: string, t = 0): [string, number][] => [
  ['play_sound:start', t],
  ['show_loading', t],
  ['get_target_app', t],
  ['clipboard.save', t],
  ['emit loading-status', t],
  ['simulate_copy', t],
  ['clipboard.read_text', t],
  ['http.request', t],
  ['clipboard.write_text', t],
  // A terminal gets the line on PRIMARY and on the clipboard, and PRIMARY back once the clipboard is back.
  ...(paste === 'simulate_paste' ? [] : [['clipboard.write_text', t] as [string, number]]),
  [paste, t],
  ['clipboard.restore', t],
  ...(paste === 'simulate_paste' ? [] : [['clipboard.write_text', t] as [string, number]]),
  ['play_sound:success', t],
  ['hide_loading', t],
];

describe('flow sequences', () => {
  it('replace: keep the clipboard, copy, read, request, write, paste, restore; the done face for 2000 ms', async () => {
    w.fake.clipboard.text = 'Hello world';
    const flow = translate();
    await vi.advanceTimersByTimeAsync(500);
    await flow;
    expect(sequence()).toEqual(REPLACE('simulate_paste'));
    expect(w.fake.callsOf('clipboard.write_text')[0].args).toEqual({ text: 'Hallo Welt' });
    expect(w.fake.clipboard.text).toBe('Hello world'); // put back after the paste
    expect(w.fake.callsOf('show_loading')[0].args).toEqual({ x: null, y: null });
    expect(w.fake.callsOf('loading-status')[0].args).toEqual({ payload: { status: 'loading', isEnhancing: false } });
    // Free for the next press at once; the done face stays.
    expect(w.state()).toMatchObject({ translationStatus: 'done', isTranslating: false, abortController: null });

    await vi.advanceTimersByTimeAsync(1499);
    expect(w.state().translationStatus).toBe('done');
    await vi.advanceTimersByTimeAsync(1);
    expect(w.state()).toMatchObject({ translationStatus: 'idle', isTranslating: false, error: null });
    expect(w.lines()).toContain('[Translate] Provider: openai | Builtin: false | Mode: replace');
    expect(w.lines()).toContain('[Translate] Target app: TextEdit | Terminal: false');
    expect(w.lines()).toContain('[Translate] SUCCESS!');
  });

  // GNOME on Wayland focuses every new window: the indicator must not take the focus from the target
  // between the press and the copy, nor be in front at the paste; a quick answer goes without it.
  it.each([
    { takesFocus: true, popup: false, answerMs: 1000, shown: 'after the copy', hiddenBeforePaste: true },
    { takesFocus: true, popup: false, answerMs: 0, shown: 'never', hiddenBeforePaste: false },
    { takesFocus: true, popup: true, answerMs: 1000, shown: 'after the copy', hiddenBeforePaste: false },
    { takesFocus: false, popup: false, answerMs: 0, shown: 'before the copy', hiddenBeforePaste: false },
  ])('indicator takes the focus: $takesFocus, popup: $popup, answer in $answerMs ms: shown $shown', async ({ takesFocus, popup, answerMs, shown, hiddenBeforePaste }) => {
    w.fake.desktop.indicatorTakesFocus = takesFocus;
    await w.engine.desktop.load();
    if (answerMs) w.fake.http = () => new Promise((resolve) => setTimeout(() => resolve(chatAnswer('Hallo Welt')), answerMs));
    const flow = popup ? translatePopup() : translate();
    await vi.advanceTimersByTimeAsync(answerMs + 700);
    await flow;
    const names = sequence().map(([name]) => name);
    const at = (name: string) => names.indexOf(name);
    if (shown === 'never') expect(names).not.toContain('show_loading');
    else if (shown === 'after the copy') expect(at('show_loading')).toBeGreaterThan(at('clipboard.read_text'));
    else expect(at('show_loading')).toBeLessThan(at('simulate_copy'));
    const hides = names.filter((n) => n === 'hide_loading').length;
    if (hiddenBeforePaste) {
      expect(at('hide_loading')).toBeLessThan(at('simulate_paste'));
      expect(hides).toBe(1);
    } else if (shown !== 'never') {
      expect(names.at(-1)).toBe('hide_loading');
    } else {
      expect(hides).toBe(0);
    }
    await vi.advanceTimersByTimeAsync(1000); // no indicator comes after the end
    expect(w.fake.callsOf('show_loading')).toHaveLength(shown === 'never' ? 0 : 1);
    expect(w.state()).toMatchObject({ error: null });
  });

  // The host decides what a terminal is; the page follows its flag, whatever the name.
  it.each([
    { name: 'WezTerm', terminal: true, paste: 'simulate_terminal_replace' },
    { name: 'XTerm', terminal: true, paste: 'simulate_terminal_replace' },
    { name: 'Terminal Notes', terminal: false, paste: 'simulate_paste' },
  ])('target $name, terminal $terminal: $paste', async ({ name, terminal, paste }) => {
    w.fake.handlers.set('get_target_app', () => ({ name, terminal }));
    const flow = translate();
    await vi.advanceTimersByTimeAsync(500);
    await flow;
    expect(sequence()).toEqual(REPLACE(paste));
    expect(w.lines()).toContain(`[Translate] Target app: ${name} | Terminal: ${terminal}`);
    expect(w.lines().includes('[Translate] Terminal detected - replacing the input line...')).toBe(terminal);
    // A terminal pastes PRIMARY or the clipboard, whichever its paste key reads.
    expect(w.fake.callsOf('clipboard.write_text').map((c) => c.args)).toEqual(
      terminal
        ? [{ text: 'Hallo Welt', selection: 'primary' }, { text: 'Hallo Welt' }, { text: 'Hello world', selection: 'primary' }]
        : [{ text: 'Hallo Welt' }],
    );
  });

  it('popup: the original in the popup page, then the window, then the whole answer; no paste; free at once', async () => {
    w.state().setTargetLang('de');
    const flow = translatePopup();
    await vi.advanceTimersByTimeAsync(700);
    await flow;
    expect(sequence()).toEqual([
      ['play_sound:start', 0],
      ['show_loading', 0],
      ['get_target_app', 0],
      ['emit loading-status', 0],
      ['simulate_copy', 0],
      ['clipboard.read_text', 0],
      // the original alone, sent before the window is shown
      ['emit translation-result', 0],
      // shown once the popup's page said it holds this flow's original
      ['show_popup', 0],
      // the popup asks for a streamed answer; this server sends it whole
      ['http.stream', 0],
      ['clipboard.write_text', 0],
      ['emit translation-result', 0],
      ['play_sound:success', 0],
      ['hide_loading', 0],
    ]);
    expect(w.fake.clipboard.text).toBe('Hallo Welt'); // popup mode keeps the translation there
    expect(w.fake.callsOf('translation-result').map((c) => c.args.payload)).toEqual([
      { original: 'Hello world', translated: '', sourceLang: 'auto', targetLang: 'de', state: 'streaming' },
      { original: 'Hello world', translated: 'Hallo Welt', sourceLang: 'auto', targetLang: 'de' },
    ]);
    expect(w.state()).toMatchObject({ isTranslating: false, translationStatus: 'done' });

    // a second press starts a new flow at once
    const before = w.fake.calls.length;
    const again = translatePopup();
    await vi.advanceTimersByTimeAsync(700);
    await again;
    expect(w.fake.calls.slice(before).filter((c) => c.name === 'simulate_copy')).toHaveLength(1);
  });

  it('enhance: the replace sequence with the enhancement request', async () => {
    w.state().setTargetLang('ja');
    const flow = enhance();
    expect(w.state().isEnhancing).toBe(true);
    await vi.advanceTimersByTimeAsync(500);
    await flow;
    expect(sequence()).toEqual(REPLACE('simulate_paste'));
    expect(w.fake.callsOf('loading-status')[0].args).toEqual({ payload: { status: 'loading', isEnhancing: true } });
    const body = JSON.parse(String(w.fake.callsOf('http.request')[0].args.body));
    expect(body.messages[1].content).toBe('Target language: Japanese\n\nText to enhance:\nHello world');
    expect(w.lines()).toEqual(expect.arrayContaining(['[Enhance] Starting...', '[Enhance] Provider: openai | Builtin: false', '[Enhance] Step 3: API call... Target: ja', '[Enhance] SUCCESS!']));
    expect(w.lines().some((l) => l.includes('[Translate]'))).toBe(false);
    await vi.advanceTimersByTimeAsync(2000);
    expect(w.state()).toMatchObject({ isTranslating: false, isEnhancing: false, translationStatus: 'idle' });
  });
});

describe('start of a flow', () => {
  it('asks for the target while the loading window appears, and copies only once it is shown', async () => {
    // The window takes the focus when it appears: a copy before that would
    // lose the target's focus to it.
    w.fake.handlers.set('show_loading', () => new Promise((resolve) => setTimeout(() => resolve(null), 30)));
    w.fake.handlers.set('play_sound', () => new Promise((resolve) => setTimeout(() => resolve(null), 50)));
    const flow = translate();
    await vi.advanceTimersByTimeAsync(600);
    await flow;
    expect(sequence().slice(0, 6)).toEqual([
      ['play_sound:start', 0],
      ['show_loading', 0],
      ['get_target_app', 0],
      ['clipboard.save', 0],
      ['emit loading-status', 30],
      ['simulate_copy', 30],
    ]);
    const lines = w.lines();
    expect(lines.indexOf('[Translate] Step 0: Getting target app...')).toBeLessThan(
      lines.indexOf('[Translate] Target app: TextEdit | Terminal: false'),
    );
  });

  it('goes on when the cue, the loading window or the target query fail', async () => {
    w.fake.handlers.set('play_sound', () => {
      throw new HostError('no player');
    });
    w.fake.handlers.set('show_loading', () => {
      throw new HostError('no window');
    });
    w.fake.handlers.set('get_target_app', () => {
      throw new HostError('no X');
    });
    const flow = translate();
    await vi.advanceTimersByTimeAsync(600);
    await flow;
    expect(w.fake.callsOf('simulate_paste')).toHaveLength(1);
    expect(w.lines()).toEqual(
      expect.arrayContaining([
        '[Translate] Could not play sound: no player',
        '[Translate] Could not show loading: no window',
        '[Translate] Could not get target app: no X',
      ]),
    );
    expect(w.fake.callsOf('loading-status')).toHaveLength(0);
  });
});

describe('busy flag', () => {
  // Once pasted, a flow is over: the next line can be translated at once.
  it.each([
    { after: 0, starts: true },
    { after: 1000, starts: true },
    { after: 2500, starts: true },
  ])('a press $after ms after a successful replace starts a flow: $starts', async ({ after, starts }) => {
    const first = translate();
    await vi.advanceTimersByTimeAsync(500);
    await first;
    await vi.advanceTimersByTimeAsync(after);
    const before = w.fake.calls.length;
    const second = translate();
    await vi.advanceTimersByTimeAsync(500);
    await second;
    expect(w.fake.calls.slice(before).some((c) => c.name === 'simulate_copy')).toBe(starts);
    expect(w.fake.callsOf('simulate_paste')).toHaveLength(2);
  });

  it('a press right after the paste of a replace keeps the clipboard only once the first flow has put it back', async () => {
    w.fake.clipboard.text = 'Hello world';
    let restoreDone: (v: boolean) => void = () => undefined;
    w.fake.handlers.set('clipboard.restore', () => new Promise<boolean>((r) => (restoreDone = r)));
    const first = translate();
    await vi.advanceTimersByTimeAsync(10);
    await first;
    expect(w.state().isTranslating).toBe(false);
    // The next line selected (not the text just pasted).
    w.fake.handlers.set('simulate_copy', () => {
      w.fake.clipboard.text = 'Good night';
      return { selection: 'clipboard' };
    });
    const second = translate();
    await vi.advanceTimersByTimeAsync(10);
    // The second flow waits for the first restore before keeping the clipboard.
    expect(w.fake.callsOf('clipboard.save')).toHaveLength(1);
    expect(w.fake.callsOf('simulate_copy')).toHaveLength(1);
    restoreDone(true);
    await vi.advanceTimersByTimeAsync(10);
    await second;
    expect(w.fake.callsOf('clipboard.save')).toHaveLength(2);
    expect(w.fake.callsOf('simulate_paste')).toHaveLength(2);
    // The first flow's done-face timer does not end the second flow.
    expect(w.state().translationStatus).toBe('done');
  });

  // A second press 150 ms after the first (or a held key) finds the first
  // flow still copying or waiting: nothing starts, nothing is cued.
  it.each([
    { first: 'enhance', at: 150, tag: '[Enhance]' },
    { first: 'translate', at: 150, tag: '[Translate]' },
    { first: 'translate', at: 0, tag: '[Translate]' },
    { first: 'popup', at: 150, tag: '[Translate]' },
  ])('a press $at ms into a $first flow is ignored', async ({ first, at }) => {
    w.fake.http = () => new Promise((r) => setTimeout(() => r(chatAnswer('Hallo Welt')), 300));
    const run = first === 'enhance' ? enhance() : first === 'popup' ? translatePopup() : translate();
    await vi.advanceTimersByTimeAsync(at);
    await translate();
    await vi.advanceTimersByTimeAsync(1000);
    await run;
    expect(w.fake.callsOf('simulate_copy')).toHaveLength(1);
    expect(w.fake.callsOf('play_sound').map((x) => x.args.soundType)).toEqual(['start', 'success']);
    expect(w.lines().filter((l) => l.includes('Starting'))).toHaveLength(1);
    expect(w.lines()).toContain('[Translate] A flow is running - this press is ignored');
  });
});

describe('switches and keys', () => {
  it.each([
    { sound: false, loading: true, absent: ['play_sound'] },
    { sound: true, loading: false, absent: ['show_loading', 'hide_loading', 'loading-status'] },
  ])('sound $sound, loading $loading', async ({ sound, loading, absent }) => {
    w.state().setSoundEnabled(sound);
    w.state().setLoadingEnabled(loading);
    const flow = translate();
    await vi.advanceTimersByTimeAsync(500);
    await flow;
    for (const name of absent) expect(w.fake.callsOf(name)).toHaveLength(0);
    expect(w.fake.callsOf('simulate_paste')).toHaveLength(1);
  });

  it('no key: records "No API key" and does nothing else', async () => {
    w.state().setProvider('groq');
    await translate();
    expect(w.fake.calls).toHaveLength(0);
    expect(w.state()).toMatchObject({ error: 'No API key', isTranslating: false });
    expect(w.lines()).toEqual(['[Translate] Starting with simulate...', '[Translate] Provider: groq | Builtin: false | Mode: replace']);
  });

  it('the built-in provider needs no key of the user', async () => {
    w.state().setProvider('builtin');
    const flow = translate();
    await vi.advanceTimersByTimeAsync(500);
    await flow;
    expect(w.fake.callsOf('simulate_paste')).toHaveLength(1);
  });
});

describe('failures', () => {
  const fail = (m: string) => () => {
    throw new HostError(m);
  };
  interface FailureCase {
    name: string;
    handler?: [string, () => never];
    terminal?: boolean;
    clipboard?: string;
    http?: HttpResponse;
    message: string;
    requested: boolean;
  }
  it.each<FailureCase>([
    { name: 'copy', handler: ['simulate_copy', fail('not allowed')], message: 'Copy failed: not allowed', requested: false },
    { name: 'empty clipboard', clipboard: ' \n', message: 'No text selected', requested: false },
    // Nothing selected: the copy says so, and the old clipboard is never read.
    { name: 'nothing selected', handler: ['simulate_copy', (() => ({ selection: null })) as () => never], clipboard: 'copied last week', message: 'No text selected', requested: false },
    { name: 'nothing selected in a terminal', handler: ['simulate_copy', (() => ({ selection: null })) as () => never], terminal: true, message: 'No text selected', requested: false },
    { name: 'request', http: { status: 401, headers: {}, body: '' }, message: 'Invalid API key', requested: true },
  ])('$name', async (c) => {
    if (c.handler) w.fake.handlers.set(c.handler[0], c.handler[1]);
    if (c.terminal) w.fake.handlers.set('get_target_app', () => ({ name: 'iTerm2', terminal: true }));
    if (c.clipboard !== undefined) w.fake.clipboard.text = c.clipboard;
    const { http } = c;
    if (http) w.fake.http = () => http;
    const flow = translate();
    await vi.advanceTimersByTimeAsync(3000);
    await flow;

    expect(w.logs).toContainEqual({ level: 'error', text: `[Translate] ERROR: ${c.message}` });
    expect(w.fake.callsOf('play_sound').map((x) => x.args.soundType)).toEqual(['start', 'error']);
    expect(w.fake.callsOf('hide_loading')).toHaveLength(1);
    expect(w.fake.callsOf('http.request').length > 0).toBe(c.requested);
    expect(w.lines()).not.toContain('[Translate] SUCCESS!');
    expect(w.fake.callsOf('simulate_paste')).toHaveLength(0);
    if (c.name.startsWith('nothing selected')) expect(w.fake.callsOf('clipboard.read_text')).toHaveLength(0);
    expect(w.state()).toMatchObject({ isTranslating: false, translationStatus: 'idle', error: null, abortController: null });
  });

  it('a failing clipboard write still pastes and ends as a success', async () => {
    w.fake.handlers.set('clipboard.write_text', fail('clipboard busy'));
    const flow = translate();
    await vi.advanceTimersByTimeAsync(500);
    await flow;
    expect(w.logs).toContainEqual({ level: 'error', text: 'Failed to write clipboard: clipboard busy' });
    expect(sequence().map(([n]) => n)).toContain('simulate_paste');
    expect(w.fake.callsOf('play_sound').map((x) => x.args.soundType)).toEqual(['start', 'success']);
  });

  it('a failing target-app query only warns; the flow pastes', async () => {
    w.fake.handlers.set('get_target_app', fail('no app'));
    const flow = translate();
    await vi.advanceTimersByTimeAsync(500);
    await flow;
    expect(w.logs).toContainEqual({ level: 'warn', text: '[Translate] Could not get target app: no app' });
    expect(w.fake.callsOf('simulate_paste')).toHaveLength(1);
  });
});

describe('cancellation', () => {
  it('during the request: no error cue, loading hidden, busy flag clear', async () => {
    w.fake.http = (req) => req.cancelled.then(() => chatAnswer('late'));
    const flow = translate();
    await vi.advanceTimersByTimeAsync(1000);
    w.state().cancelTranslation();
    await vi.advanceTimersByTimeAsync(10);
    await flow;
    expect(w.lines()).toContain('[Translate] Cancelled by user');
    expect(w.logs.filter((l) => l.level === 'error')).toEqual([]);
    expect(w.fake.callsOf('play_sound').map((x) => x.args.soundType)).toEqual(['start']);
    expect(w.fake.callsOf('hide_loading')).toHaveLength(1);
    expect(w.fake.callsOf('simulate_paste')).toHaveLength(0);
    expect(w.state()).toMatchObject({ isTranslating: false, translationStatus: 'idle', abortController: null });
  });

  it('a new flow started right after a cancel keeps its own handle, loading window and busy flag', async () => {
    let n = 0;
    w.fake.http = () =>
      ++n === 1 ? chatAnswer('Uno') : new Promise((r) => setTimeout(() => r(chatAnswer('Dos')), 3000));

    // The old flow's paste is still on its way when the cancel comes.
    w.fake.handlers.set('simulate_paste', () => new Promise((r) => setTimeout(() => r(null), 100)));
    const old = translate();
    await vi.advanceTimersByTimeAsync(50); // answered, pasting
    w.state().cancelTranslation();
    const fresh = translate();
    await vi.advanceTimersByTimeAsync(10);
    const freshHandle = w.state().abortController;
    expect(freshHandle).not.toBeNull();

    // the old flow pastes (it had its answer) and ends, then its 2000 ms timer fires
    await vi.advanceTimersByTimeAsync(2200);
    await old;
    expect(w.fake.callsOf('simulate_paste')).toHaveLength(1);
    expect(w.fake.callsOf('hide_loading')).toHaveLength(0);
    expect(w.state()).toMatchObject({ isTranslating: true, abortController: freshHandle, translationStatus: 'translating' });

    // the new flow can still be cancelled through its own handle
    w.state().cancelTranslation();
    expect(freshHandle!.signal.aborted).toBe(true);
    await vi.advanceTimersByTimeAsync(10);
    await fresh;
    expect(w.fake.callsOf('hide_loading')).toHaveLength(1);
    expect(w.fake.callsOf('simulate_paste')).toHaveLength(1);
    expect(w.state()).toMatchObject({ isTranslating: false, abortController: null });
  });
});

describe('the host told that a flow runs', () => {
  /** The running flag's changes and the calls around them, by name. */
  const around = () =>
    w.fake.calls
      .filter((c) => ['flow.set_running', 'show_loading', 'simulate_copy', 'http.request', 'hide_loading'].includes(c.name))
      .map((c) => (c.name === 'flow.set_running' ? `running ${c.args.running}` : c.name));

  it.each([
    { loading: true, order: ['show_loading', 'running true', 'simulate_copy', 'http.request', 'running false', 'hide_loading'] },
    { loading: false, order: ['simulate_copy', 'running true', 'http.request', 'running false'] },
  ])('loading window $loading: cancellable from $order.1 on, until the end', async ({ loading, order }) => {
    w.state().setLoadingEnabled(loading);
    const flow = translate();
    await vi.advanceTimersByTimeAsync(500);
    await flow;
    expect(around()).toEqual(order);
    expect(w.fake.flowRunning).toBe(false);
  });

  it.each([
    { name: 'a failure', setup: () => (w.fake.http = () => ({ status: 401, headers: {}, body: '' })) },
    { name: 'a cancel', setup: () => (w.fake.http = (req) => req.cancelled.then(() => chatAnswer('late'))), cancel: true },
  ])('ends with $name too', async ({ setup, cancel }) => {
    setup();
    const flow = translate();
    await vi.advanceTimersByTimeAsync(1000);
    if (cancel) w.state().cancelTranslation();
    await vi.advanceTimersByTimeAsync(10);
    await flow;
    expect(w.fake.callsOf('flow.set_running').map((c) => c.args.running)).toEqual([true, false]);
  });

  it('an older flow ending after a newer one started does not clear the newer flow\'s flag', async () => {
    let n = 0;
    w.fake.http = () => (++n === 1 ? chatAnswer('Uno') : new Promise((r) => setTimeout(() => r(chatAnswer('Dos')), 3000)));
    const old = translate();
    await vi.advanceTimersByTimeAsync(450);
    w.state().cancelTranslation();
    const fresh = translate();
    await vi.advanceTimersByTimeAsync(300);
    await old;
    expect(w.fake.flowRunning).toBe(true);
    await vi.advanceTimersByTimeAsync(3500);
    await fresh;
    expect(w.fake.flowRunning).toBe(false);
  });
});

describe('cancel ends every wait at once', () => {
  it('during a retry wait of 59 s: the flow ends as cancelled with no second attempt', async () => {
    w.fake.http = () => ({ status: 429, headers: { 'retry-after': '59' }, body: '' });
    const flow = translate();
    await vi.advanceTimersByTimeAsync(1400);
    expect(w.fake.callsOf('http.request')).toHaveLength(1);
    w.state().cancelTranslation();
    await vi.advanceTimersByTimeAsync(0);
    await flow;
    expect(w.fake.callsOf('hide_loading')[0].at).toBe(1400);
    expect(w.lines()).toContain('[Translate] Cancelled by user');
    expect(w.fake.callsOf('play_sound').map((x) => x.args.soundType)).toEqual(['start']);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(w.fake.callsOf('http.request')).toHaveLength(1);
  });

  it.each([
    { step: 'the copy', hang: 'simulate_copy' },
    { step: 'the clipboard read', hang: 'clipboard.read_text' },
  ])('during $step, with the loading window off', async ({ hang }) => {
    w.state().setLoadingEnabled(false);
    w.fake.handlers.set(hang, () => new Promise(() => undefined));
    const flow = translate();
    await vi.advanceTimersByTimeAsync(2000);
    w.state().cancelTranslation();
    await vi.advanceTimersByTimeAsync(0);
    await flow;
    expect(w.lines()).toContain('[Translate] Cancelled by user');
    expect(w.fake.callsOf('http.request')).toHaveLength(0);
    expect(w.state()).toMatchObject({ isTranslating: false, abortController: null });
  });
});

describe('late answers of ended steps', () => {
  it('a clipboard that never answers ends the flow with a clear message', async () => {
    w.fake.handlers.set('clipboard.read_text', () => new Promise(() => undefined));
    const flow = translate();
    await vi.advanceTimersByTimeAsync(400 + 10_000);
    await flow;
    expect(w.logs).toContainEqual({ level: 'error', text: '[Translate] ERROR: The clipboard did not answer within 10 s' });
    expect(w.fake.callsOf('play_sound').map((x) => x.args.soundType)).toEqual(['start', 'error']);
    expect(w.fake.callsOf('hide_loading')).toHaveLength(1);
  });

  it('the clipboard text of a cancelled flow never reaches the next flow', async () => {
    let answerOld!: (text: string) => void;
    w.fake.handlers.set('clipboard.read_text', () => new Promise<string>((r) => (answerOld = r)));
    const old = translate();
    await vi.advanceTimersByTimeAsync(1000);
    w.state().cancelTranslation();
    await vi.advanceTimersByTimeAsync(0);
    await old;

    w.fake.handlers.delete('clipboard.read_text');
    w.fake.clipboard.text = 'new selection';
    const fresh = translate();
    await vi.advanceTimersByTimeAsync(450);
    answerOld('OLD SELECTION');
    await vi.advanceTimersByTimeAsync(3000);
    await fresh;
    const sent = w.fake.callsOf('http.request').map((c) => JSON.parse(String(c.args.body)).messages[1].content as string);
    expect(sent).toHaveLength(1);
    expect(sent[0]).toContain('new selection');
    expect(w.fake.callsOf('simulate_paste')).toHaveLength(1);
    expect(w.lines().join('\n')).not.toContain('OLD SELECTION');
  });

  it('an answer that arrives after a cancel the host ignored is not pasted', async () => {
    w.fake.httpHonoursCancel = false;
    w.fake.http = () => new Promise((r) => setTimeout(() => r(chatAnswer('too late')), 5000));
    const flow = translate();
    await vi.advanceTimersByTimeAsync(1000);
    w.state().cancelTranslation();
    await vi.advanceTimersByTimeAsync(0);
    await flow;
    expect(w.lines()).toContain('[Translate] Cancelled by user');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(w.fake.callsOf('clipboard.write_text')).toHaveLength(0);
    expect(w.fake.callsOf('simulate_paste')).toHaveLength(0);
  });

  it('the console line of a provider error carries no key', async () => {
    w.fake.http = () => ({ status: 400, headers: {}, body: '{"error":{"message":"Bad header Authorization: Bearer sk-test"}}' });
    const flow = translate();
    await vi.advanceTimersByTimeAsync(1000);
    await flow;
    expect(w.lines()).toContain('[Translate] ERROR: API error: 400 Bad header Authorization: Bearer ***');
    for (const line of w.lines()) expect(line).not.toContain('sk-test');
  });
});

describe('white space around the selection', () => {
  // The model trims or pads its answer as it likes; the selection's own
  // spacing goes back around it, and the lines inside are the model's.
  it.each([
    { selection: 'Hello world\n', answer: 'Hallo Welt', pasted: 'Hallo Welt\n' },
    { selection: '  Hello world ', answer: '\nHallo Welt\n\n', pasted: '  Hallo Welt ' },
    { selection: '\n\tHello\r\n', answer: ' Hallo ', pasted: '\n\tHallo\r\n' },
    { selection: 'Hello\nworld', answer: 'Hallo\n\nWelt', pasted: 'Hallo\n\nWelt' },
    { selection: 'Hello world', answer: '  Hallo Welt  ', pasted: 'Hallo Welt' },
  ])('$selection.length characters selected: $pasted', async ({ selection, answer, pasted }) => {
    w.fake.clipboard.text = selection;
    w.fake.http = () => chatAnswer(answer);
    const flow = translate();
    await vi.advanceTimersByTimeAsync(10);
    await flow;
    expect(w.fake.callsOf('clipboard.write_text')[0].args.text).toBe(pasted);
    expect(w.fake.callsOf('simulate_paste')).toHaveLength(1);
  });
});

describe('terminals', () => {
  beforeEach(() => {
    w.fake.handlers.set('get_target_app', () => ({ name: 'XTerm', terminal: true }));
    w.fake.clipboard.text = 'the user copied this';
    w.fake.clipboard.primary = 'ls -l\n';
    w.fake.handlers.set('simulate_copy', () => ({ selection: 'primary' }));
  });

  // Konsole's Shift+Insert pastes the clipboard, xterm's PRIMARY: the line is on both for the paste.
  it('one line at a shell prompt: read from PRIMARY, pasted from both selections, no line break, both put back', async () => {
    w.fake.http = () => chatAnswer('ls -la');
    const flow = translate();
    await vi.advanceTimersByTimeAsync(10);
    await flow;
    expect(w.fake.callsOf('clipboard.read_text')[0].args).toEqual({ selection: 'primary' });
    expect(w.fake.callsOf('clipboard.write_text').map((c) => c.args)).toEqual([
      { text: 'ls -la', selection: 'primary' },
      { text: 'ls -la' },
      { text: 'ls -l\n', selection: 'primary' },
    ]);
    expect(w.fake.callsOf('simulate_terminal_replace')).toHaveLength(1);
    expect(w.fake.callsOf('clipboard.restore').map((c) => c.args)).toEqual([{}]); // once the paste was fetched
    expect(w.fake.clipboard.text).toBe('the user copied this');
    expect(w.fake.clipboard.primary).toBe('ls -l\n');
    expect(w.lines()).toContain('[Translate] SUCCESS!');
  });

  // Shown to the user, never typed: several lines, or a program reading the keys.
  it.each([
    { why: 'several lines', answer: 'eins\nzwei', pasted: true, replaced: 0 },
    { why: 'not at a prompt', answer: 'eins', pasted: false, replaced: 1 },
  ])('$why: on the clipboard and in the popup instead', async ({ answer, pasted, replaced }) => {
    w.fake.http = () => chatAnswer(answer);
    w.fake.handlers.set('simulate_terminal_replace', () => ({ pasted }));
    const flow = translate();
    await vi.advanceTimersByTimeAsync(1000);
    await flow;
    expect(w.fake.callsOf('simulate_terminal_replace')).toHaveLength(replaced);
    expect(w.fake.callsOf('simulate_paste')).toHaveLength(0);
    expect(w.fake.clipboard.text).toBe(`${answer}\n`);
    expect(w.fake.callsOf('show_popup')).toHaveLength(1);
    expect(w.fake.callsOf('translation-result')[0].args.payload).toMatchObject({ original: 'ls -l\n', translated: `${answer}\n` });
    expect(w.logs.some((l) => l.level === 'warn' && l.text.includes('on the clipboard instead'))).toBe(true);
    expect(w.state().isTranslating).toBe(false);
  });
});

// The window the text came from is gone, or would not take the focus: nothing
// is typed anywhere, the translation is shown and left on the clipboard.
describe('a paste that cannot go back to its window', () => {
  it.each([
    {
      name: 'a closed window',
      command: 'simulate_paste',
      error: 'Paste failed: the window of TextEdit the text came from is closed',
      warning: 'Not pasted: the window of TextEdit the text came from is closed. The translation is on the clipboard.',
    },
    {
      name: 'a window that would not come to the front',
      command: 'simulate_paste',
      error: 'Paste failed: TextEdit could not be brought to the front',
      warning: 'Not pasted: TextEdit could not be brought to the front. The translation is on the clipboard.',
    },
    {
      name: 'a closed terminal',
      command: 'simulate_terminal_replace',
      terminal: true,
      error: 'Terminal replace failed: the window of XTerm the text came from is closed',
      warning: 'Not pasted: the window of XTerm the text came from is closed. The translation is on the clipboard.',
    },
  ])('$name', async ({ command, terminal, error, warning }) => {
    w.fake.clipboard.text = 'what the user had';
    w.fake.handlers.set('simulate_copy', () => {
      if (terminal) {
        w.fake.clipboard.primary = 'Hello world';
        return { selection: 'primary' };
      }
      w.fake.clipboard.text = 'Hello world';
      return { selection: 'clipboard' };
    });
    if (terminal) w.fake.handlers.set('get_target_app', () => ({ name: 'XTerm', terminal: true }));
    w.fake.handlers.set(command, () => {
      throw new HostError(error);
    });
    const flow = translate();
    await vi.advanceTimersByTimeAsync(1000);
    await flow;
    await vi.advanceTimersByTimeAsync(3000);

    expect(w.fake.callsOf('show_popup')).toHaveLength(1);
    expect(w.fake.callsOf('translation-result').map((c) => c.args.payload)).toEqual([
      { original: 'Hello world', translated: 'Hallo Welt', sourceLang: 'auto', targetLang: 'en', warning },
    ]);
    // The user's old clipboard is not put back over the translation.
    expect(w.fake.clipboard.text).toBe('Hallo Welt');
    expect(w.fake.callsOf('clipboard.restore')).toHaveLength(0);
    expect(w.logs).toContainEqual({ level: 'warn', text: `[Translate] ${warning.replace('. The translation is on the clipboard.', '')} - the translation is in the popup and on the clipboard` });
    expect(w.fake.callsOf('play_sound').map((x) => x.args.soundType)).toEqual(['start', 'error']);
    expect(w.lines()).not.toContain('[Translate] SUCCESS!');
    expect(w.fake.callsOf('hide_loading')).toHaveLength(1);
    expect(w.state()).toMatchObject({ isTranslating: false, abortController: null, error: null });
  });
});

// A press right after a replace that finds the text just pasted (an editor
// copying the current line, the same words selected again) translates nothing.
describe('the text just pasted', () => {
  const selectOnCopy = (text: () => string) =>
    w.fake.handlers.set('simulate_copy', () => {
      w.fake.clipboard.text = text();
      return { selection: 'clipboard' };
    });

  it.each([
    { name: 'the pasted line, 1 s later', selected: ' Hallo Welt\n', after: 1000, translated: false },
    { name: 'the pasted line, 6 s later', selected: 'Hallo Welt', after: 6000, translated: true },
    { name: 'other text, 1 s later', selected: 'Guten Tag', after: 1000, translated: true },
  ])('$name: translated again $translated', async ({ selected, after, translated }) => {
    selectOnCopy(() => 'Hello world');
    const first = translate();
    await vi.advanceTimersByTimeAsync(500);
    await first;
    expect(w.fake.callsOf('http.request')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(after);

    w.fake.clipboard.text = 'what the user had';
    selectOnCopy(() => selected);
    const from = w.fake.calls.length;
    const second = translate();
    await vi.advanceTimersByTimeAsync(1000);
    await second;
    const names = w.fake.calls.slice(from).map((c) => (c.name === 'play_sound' ? `play_sound:${c.args.soundType}` : c.name));
    expect(names.includes('http.request')).toBe(translated);
    expect(names.includes('simulate_paste')).toBe(translated);
    if (!translated) {
      expect(names).not.toContain('play_sound:error');
      expect(w.lines()).toContain('[Translate] The selection is the text pasted just now - not translated again');
      // The copy's text is taken off the clipboard again.
      expect(w.fake.clipboard.text).toBe('what the user had');
      expect(w.state()).toMatchObject({ isTranslating: false, error: null });
    }
  });
});

describe('restoring the clipboard', () => {
  it.each([
    { restore: true, popup: false, saved: 1, after: 'what the user had' },
    { restore: false, popup: false, saved: 0, after: 'Hallo Welt' },
    { restore: true, popup: true, saved: 0, after: 'Hallo Welt' },
  ])('setting $restore, popup $popup: the clipboard holds "$after"', async ({ restore, popup, saved, after }) => {
    w.state().setRestoreClipboard(restore);
    // The fake's clipboard is the user's until the copy puts the selection there.
    w.fake.clipboard.text = 'what the user had';
    w.fake.handlers.set('simulate_copy', () => {
      w.fake.clipboard.text = 'Hello world';
      return { selection: 'clipboard' };
    });
    const flow = translate(popup);
    await vi.advanceTimersByTimeAsync(1000);
    await flow;
    expect(w.fake.callsOf('clipboard.save')).toHaveLength(saved);
    expect(w.fake.clipboard.text).toBe(after);
  });

  it('a clipboard that cannot be kept still lets the flow paste', async () => {
    w.fake.handlers.set('clipboard.save', () => {
      throw new HostError('The clipboard did not answer within 2 s');
    });
    const flow = translate();
    await vi.advanceTimersByTimeAsync(10);
    await flow;
    expect(w.fake.callsOf('simulate_paste')).toHaveLength(1);
    expect(w.fake.callsOf('clipboard.restore')).toHaveLength(0);
    expect(w.logs).toContainEqual({ level: 'warn', text: '[Translate] Could not keep the clipboard: The clipboard did not answer within 2 s' });
  });

  it('formats the host could not keep are named once; the flow pastes and the rest comes back', async () => {
    w.fake.clipboard.text = 'what the user had';
    w.fake.handlers.set('clipboard.save', () => {
      w.fake.clipboard.saved = w.fake.clipboard.text;
      return { leftOut: [{ format: 'image/png', reason: 'no answer within 0.25 s' }, { format: 'image/bmp', reason: 'refused by its owner' }] };
    });
    w.fake.handlers.set('simulate_copy', () => {
      w.fake.clipboard.text = 'Hello world';
      return { selection: 'clipboard' };
    });
    const flow = translate();
    await vi.advanceTimersByTimeAsync(1000);
    await flow;
    expect(w.logs.filter((l) => l.text.includes('not kept'))).toEqual([
      { level: 'warn', text: '[Translate] Clipboard formats not kept: image/png (no answer within 0.25 s), image/bmp (refused by its owner)' },
    ]);
    expect(w.lines()).toContain('[Translate] SUCCESS!');
    expect(w.fake.clipboard.text).toBe('what the user had');
  });

  // A flow that ends before its paste gives back what the copy (or the text
  // to paste) put there, unless something else has been put there since.
  interface EndedCase {
    name: string;
    selected?: string | null;
    answer?: () => Promise<ReturnType<typeof chatAnswer>> | ReturnType<typeof chatAnswer>;
    paste?: () => never;
    cancelAt?: number;
    copyLandsAt?: number;
    terminal?: boolean;
    lineCopied?: boolean;
    after: string;
    restoredNow: boolean;
  }
  const noPaste = () => {
    throw new HostError('the window closed');
  };
  it.each<EndedCase>([
    { name: 'the provider answers an error', answer: () => chatAnswer('', 401), after: 'what the user had', restoredNow: true },
    { name: 'a cancel during the request', answer: () => new Promise(() => undefined), cancelAt: 100, after: 'what the user had', restoredNow: true },
    // The copy lands after the cancel: the restore waits for it.
    { name: 'a cancel during the copy', copyLandsAt: 500, cancelAt: 100, after: 'what the user had', restoredNow: true },
    // Pasted nowhere: the translation is the user's to paste, on the clipboard.
    { name: 'the paste fails', paste: noPaste, after: 'Hallo Welt', restoredNow: false },
    { name: 'only white space selected', selected: ' \n', after: 'what the user had', restoredNow: true },
    {
      name: 'the user copied something else during the request',
      answer: () => {
        w.fake.clipboard.text = 'copied meanwhile';
        return chatAnswer('', 401);
      },
      after: 'copied meanwhile',
      restoredNow: false,
    },
    { name: 'nothing selected', selected: null, after: 'what the user had', restoredNow: false },
    // An editor that copies the current line when nothing is selected: the host says so.
    { name: 'nothing selected, the current line copied', selected: null, lineCopied: true, after: 'what the user had', restoredNow: true },
    // A terminal's copy is its PRIMARY: the clipboard was never touched.
    { name: 'a terminal that fails', terminal: true, answer: () => chatAnswer('', 401), after: 'what the user had', restoredNow: false },
  ])('$name: the clipboard holds "$after"', async (c) => {
    w.fake.clipboard.text = 'what the user had';
    const selected = c.selected === undefined ? 'Hello world' : c.selected;
    w.fake.handlers.set('simulate_copy', () => {
      if (c.terminal) {
        w.fake.clipboard.primary = 'ls -l';
        return { selection: 'primary' };
      }
      const land = () => {
        if (selected !== null) w.fake.clipboard.text = selected;
        if (c.lineCopied) {
          w.fake.clipboard.text = 'the current line\n';
          return { selection: null, clipboardReplaced: true };
        }
        return { selection: selected === null ? null : 'clipboard' };
      };
      return c.copyLandsAt ? new Promise((r) => setTimeout(() => r(land()), c.copyLandsAt)) : land();
    });
    if (c.terminal) w.fake.handlers.set('get_target_app', () => ({ name: 'XTerm', terminal: true }));
    if (c.answer) w.fake.http = c.answer;
    if (c.paste) w.fake.handlers.set('simulate_paste', c.paste);
    const flow = translate();
    if (c.cancelAt) {
      await vi.advanceTimersByTimeAsync(c.cancelAt);
      w.state().cancelTranslation();
    }
    await vi.advanceTimersByTimeAsync(1000);
    await flow;
    await vi.advanceTimersByTimeAsync(1000);
    expect(w.lines()).not.toContain('[Translate] SUCCESS!');
    expect(w.fake.clipboard.text).toBe(c.after);
    expect(w.fake.callsOf('clipboard.restore').map((x) => x.args)).toEqual(c.restoredNow ? [{ now: true }] : []);
    if (c.copyLandsAt) {
      const names = w.fake.calls.map((x) => x.name);
      expect(names.indexOf('clipboard.restore')).toBeGreaterThan(names.indexOf('simulate_copy'));
    }
    // The next flow keeps the clipboard as the user has it again.
    w.fake.handlers.delete('simulate_copy');
    w.fake.handlers.delete('simulate_paste');
    w.fake.http = () => chatAnswer('Hallo Welt');
    w.fake.clipboard.text = c.after;
    const next = translate();
    await vi.advanceTimersByTimeAsync(1000);
    await next;
    expect(w.fake.clipboard.text).toBe(c.after);
  });
});
