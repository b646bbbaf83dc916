import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HostError } from '../../host/bridge';
import { chatAnswer, freshWorld, type World } from '../../testing/world';
import { expandPrompt, MAX_USER_ACTIONS, promptProblem, readyMadeActions, type UserAction } from '../actions';

let w: World;
let stop: (() => void) | null = null;
beforeEach(() => {
  w = freshWorld();
  vi.useFakeTimers({ now: 0 });
  w.fake.clipboard.text = 'i has a error';
});
afterEach(async () => {
  stop?.();
  stop = null;
  await w.engine.wiring.settled();
  vi.useRealTimers();
});

async function start(record?: Record<string, unknown>) {
  if (record) w.fake.storeFiles.set('settings.json', { settings: record });
  stop = w.engine.start();
  await w.engine.settings.whenLoaded();
  await w.engine.wiring.settled();
  await vi.advanceTimersByTimeAsync(0);
}

const action = (over: Partial<UserAction>): UserAction => ({
  id: 'a1',
  name: 'Pirate',
  prompt: 'Say it like a pirate, in {target_language}:\n{text}',
  output: 'replace',
  provider: '',
  model: '',
  shortcut: 'CommandOrControl+Alt+9',
  enabled: true,
  ...over,
});

/** The chat request bodies the provider received. */
const chatCalls = () => w.fake.callsOf('http.request').filter((c) => String(c.args.url).endsWith('/chat/completions'));
const sentBodies = () => chatCalls().map((c) => JSON.parse(String(c.args.body)));

describe('prompts', () => {
  it.each([
    ['Fix this: {text}', null],
    ['{text} to {target_language} from {source_language}', null],
    ['Translate this', 'The prompt must use {text}, where the selected text goes'],
    ['{ text }', 'The prompt must use {text}, where the selected text goes'],
    ['{Text}', 'Unknown placeholder {Text}: use {text}, {source_language} or {target_language}'],
    ['{text} in {language} and {tone}, {language}', 'Unknown placeholder {language}, {tone}: use {text}, {source_language} or {target_language}'],
    ['{}{text}', 'Unknown placeholder {}: use {text}, {source_language} or {target_language}'],
  ])('%j → %j', (prompt, problem) => {
    expect(promptProblem(prompt)).toBe(problem);
  });

  it('fills the placeholders in one pass: a text holding a placeholder stays as it is', () => {
    expect(expandPrompt('{text} → {target_language} ({source_language})', { text: 'a {target_language} b', sourceLanguage: 'German', targetLanguage: 'English' })).toBe(
      'a {target_language} b → English (German)',
    );
  });

  it('the ready-made prompts pass their own checks, and all four are off', () => {
    const ready = readyMadeActions('linux');
    expect(ready.map((a) => [a.name, a.output, a.enabled])).toEqual([
      ['Fix spelling and grammar', 'replace', false],
      ['Make it formal', 'replace', false],
      ['Make it shorter', 'replace', false],
      ['Explain', 'popup', false],
    ]);
    for (const a of ready) expect(promptProblem(a.prompt)).toBeNull();
  });
});

describe('stored settings', () => {
  // A settings.json as the version before actions wrote it.
  const TODAY = {
    provider: 'groq',
    model: 'llama-3.1-8b-instant',
    shortcut: 'Control+Alt+J',
    popupShortcut: 'Control+Alt+K',
    sourceLang: 'de',
    targetLang: 'fr',
    autoStart: false,
    enhanceEnabled: true,
    enhanceShortcut: 'Control+Alt+N',
    soundEnabled: false,
    loadingEnabled: false,
    customBaseUrl: 'http://127.0.0.1:11434/v1',
    customModel: 'llama3',
    customName: 'Home',
    restoreClipboard: false,
  };

  it("today's record loads unchanged and is written back as before, the new members after it", async () => {
    await start(TODAY);
    expect(w.state()).toMatchObject(TODAY);
    await w.engine.settings.save();
    const saved = w.fake.storeFiles.get('settings.json')!.settings as Record<string, unknown>;
    const keys = Object.keys(saved);
    expect(keys.slice(0, 15)).toEqual(Object.keys(TODAY));
    expect(Object.fromEntries(keys.slice(0, 15).map((k) => [k, saved[k]]))).toEqual(TODAY);
    expect(keys.slice(15)).toEqual([
      'actions', 'historyEnabled', 'historyMaxEntries', 'historyMaxDays', 'historyTerminals', 'historyPausedUntil', 'screenAreaShortcut',
    ]);
    // A record without actions gets the four ready-made ones, off.
    expect((saved.actions as UserAction[]).map((a) => [a.name, a.enabled])).toEqual([
      ['Fix spelling and grammar', false],
      ['Make it formal', false],
      ['Make it shorter', false],
      ['Explain', false],
    ]);
    expect(saved.historyEnabled).toBe(true);
  });

  it('reads each stored action on its own: a bad one is left out with the reason, the rest stays', async () => {
    const many = Array.from({ length: MAX_USER_ACTIONS + 2 }, (_, i) => action({ id: `n${i}`, name: `N${i}`, shortcut: '' }));
    await start({
      actions: [
        action({ name: 'Good' }),
        { ...action({ name: 'No text' }), prompt: 'Rewrite' },
        action({ name: 'good', id: 'other' }),
        action({ name: 'Translate & Popup', id: 'x' }),
        { ...action({ name: 'Odd', id: 'y' }), provider: 'nobody' },
        'not an action',
        ...many,
      ],
    });
    const names = w.state().actions.map((a) => a.name);
    expect(names.slice(0, 2)).toEqual(['Good', 'N0']);
    expect(names).toHaveLength(MAX_USER_ACTIONS);
    const lines = w.lines().filter((l) => l.startsWith('[Settings] Ignored "actions['));
    expect(lines.slice(0, 5)).toEqual([
      '[Settings] Ignored "actions[1]" (The prompt must use {text}, where the selected text goes); the default stays',
      '[Settings] Ignored "actions[2]" (Another action is called "good"); the default stays',
      '[Settings] Ignored "actions[3]" (Another action is called "Translate & Popup"); the default stays',
      '[Settings] Ignored "actions[4]" (unknown provider nobody); the default stays',
      '[Settings] Ignored "actions[5]" (not an object); the default stays',
    ]);
    expect(lines.at(-1)).toBe(`[Settings] Ignored "actions[${6 + MAX_USER_ACTIONS + 1}]" (more than 31 actions); the default stays`);
  });

  it('keeps a stored list of 27 actions whole: the most the list held before a built-in action was added', async () => {
    const stored = Array.from({ length: 27 }, (_, i) => action({ id: `k${i}`, name: `K${i}`, shortcut: '' }));
    await start({ actions: stored });
    expect(w.state().actions.map((a) => a.name)).toEqual(stored.map((a) => a.name));
    expect(w.lines().filter((l) => l.startsWith('[Settings] Ignored'))).toEqual([]);
  });
});

describe('an action from its shortcut to its output', () => {
  beforeEach(() => {
    w.state().setProvider('openai');
    w.state().setApiKey('sk-openai');
    w.engine.state.setState((s) => ({ apiKeys: { ...s.apiKeys, groq: 'gsk-groq' } }));
    w.fake.http = () => chatAnswer('I have an error');
  });

  it('sends the prompt exactly, to its own provider and model, and pastes the answer', async () => {
    await start();
    w.state().setTargetLang('de');
    w.state().setActions([action({ provider: 'groq', model: 'my-model' })]);
    await w.engine.wiring.settled();
    expect(w.engine.wiring.status.getState().a1).toEqual({ accelerator: 'CommandOrControl+Alt+9', state: 'active' });

    w.fake.pressShortcut('CommandOrControl+Alt+9');
    await vi.advanceTimersByTimeAsync(3000);

    expect(sentBodies()).toHaveLength(1);
    expect(sentBodies()[0].model).toBe('my-model');
    expect(sentBodies()[0].messages).toEqual([{ role: 'user', content: 'Say it like a pirate, in German:\ni has a error' }]);
    const request = chatCalls()[0].args as { url: string; headers: Record<string, string> };
    expect(request.url).toContain('groq');
    expect(request.headers.Authorization).toBe('Bearer gsk-groq');
    expect(w.fake.callsOf('clipboard.write_text')[0].args).toEqual({ text: 'I have an error' });
    expect(w.fake.callsOf('simulate_paste')).toHaveLength(1);
    expect(w.lines()).toContain('[Action] Starting "Pirate"...');
    // Kept in the history under its name, provider and model.
    expect(w.fake.history.entries).toMatchObject([
      { original: 'i has a error', result: 'I have an error', action: 'Pirate', provider: 'groq', model: 'my-model', app: 'TextEdit', targetLang: 'de' },
    ]);
  });

  it.each([
    ['clipboard', { paste: 0, popup: 0 }],
    ['popup', { paste: 0, popup: 1 }],
  ] as const)('output %s: the answer goes there and nothing is pasted', async (output, seen) => {
    await start();
    w.state().setActions([action({ output })]);
    await w.engine.wiring.settled();
    w.fake.pressShortcut('CommandOrControl+Alt+9');
    await vi.advanceTimersByTimeAsync(3000);
    expect(w.fake.callsOf('simulate_paste')).toHaveLength(seen.paste);
    expect(w.fake.callsOf('show_popup')).toHaveLength(seen.popup);
    expect(w.fake.clipboard.text).toBe('I have an error');
    expect(w.fake.callsOf('clipboard.save')).toHaveLength(0);
  });

  it('a switched-off action holds no shortcut; a deleted one gives its shortcut back', async () => {
    await start();
    w.state().setActions([action({ enabled: false })]);
    await w.engine.wiring.settled();
    expect(w.fake.shortcuts.has('CommandOrControl+Alt+9')).toBe(false);
    w.state().setActions([action({})]);
    await w.engine.wiring.settled();
    expect(w.fake.shortcuts.has('CommandOrControl+Alt+9')).toBe(true);
    w.state().setActions([]);
    await w.engine.wiring.settled();
    expect(w.fake.shortcuts.has('CommandOrControl+Alt+9')).toBe(false);
    expect(w.engine.wiring.status.getState().a1).toBeUndefined();
  });

  it('`quillbox --action NAME` runs it by name, any case; an unknown or switched-off one is said', async () => {
    await start();
    w.state().setActions([action({ shortcut: '' }), action({ id: 'a2', name: 'Off one', enabled: false, shortcut: '' })]);
    w.fake.deliverEvent('run-flow', { flow: 'action', name: 'PIRATE' });
    await vi.advanceTimersByTimeAsync(3000);
    expect(sentBodies()).toHaveLength(1);
    w.fake.deliverEvent('run-flow', { flow: 'action', name: 'Off one' });
    w.fake.deliverEvent('run-flow', { flow: 'action', name: 'Nobody' });
    await vi.advanceTimersByTimeAsync(3000);
    expect(sentBodies()).toHaveLength(1);
    expect(w.lines()).toContain('[App] Flow requested: action "Off one" - ignored: Off one is switched off in Settings');
    expect(w.lines()).toContain('[App] Flow requested: action "Nobody" - ignored: no action has this name');
    // The three flows answer to their names too.
    w.fake.deliverEvent('run-flow', { flow: 'action', name: 'Translate & Popup' });
    await vi.advanceTimersByTimeAsync(3000);
    expect(w.fake.callsOf('show_popup')).toHaveLength(1);
  });
});

describe('what the history keeps', () => {
  beforeEach(() => {
    w.state().setProvider('openai');
    w.state().setApiKey('sk-openai');
    w.fake.http = () => chatAnswer('Fine');
  });

  const flowOnce = async () => {
    await w.engine.pipeline.translate();
    await vi.advanceTimersByTimeAsync(3000);
  };

  it.each([
    { name: 'a flow from an application', settings: {}, terminal: false, kept: true },
    { name: 'history off', settings: { historyEnabled: false }, terminal: false, kept: false },
    { name: 'paused for the hour', settings: { historyPausedUntil: 3_600_000 }, terminal: false, kept: false },
    { name: 'a terminal, not allowed', settings: {}, terminal: true, kept: false },
    { name: 'a terminal, allowed', settings: { historyTerminals: true }, terminal: true, kept: true },
  ])('$name: kept $kept', async ({ settings, terminal, kept }) => {
    await start();
    w.state().setHistory(settings);
    w.fake.handlers.set('get_target_app', () => ({ name: terminal ? 'XTerm' : 'gedit', terminal }));
    await flowOnce();
    expect(w.fake.history.entries).toHaveLength(kept ? 1 : 0);
    if (kept) expect(w.fake.history.entries[0]).toMatchObject({ original: 'i has a error', result: 'Fine', action: 'Translate & Replace', terminal });
  });

  it('a history that cannot be written leaves the flows working and says so once; a text too large is one line', async () => {
    await start();
    w.fake.handlers.set('history.add', () => {
      throw new HostError('the disk is full');
    });
    await flowOnce();
    await flowOnce();
    expect(w.fake.callsOf('simulate_paste')).toHaveLength(2);
    expect(w.lines().filter((l) => l.includes('History is not being kept'))).toEqual(['[History] History is not being kept: the disk is full']);
    expect(w.engine.history.store.getState().alert?.text).toBe('History is not being kept: the disk is full');

    const seq = w.engine.history.store.getState().alert?.seq;
    w.fake.handlers.set('history.add', () => {
      throw new HostError('the original is 10.0 MB; the history keeps texts of up to 1 MB', 'too_large');
    });
    await flowOnce();
    expect(w.lines()).toContain('[History] Not kept: the original is 10.0 MB; the history keeps texts of up to 1 MB');
    expect(w.engine.history.store.getState().alert?.seq).toBe(seq);
  });

  it('a file kept aside at start is said on the console and as a toast', async () => {
    w.fake.history.status = { path: '/d/history.db', kept: true, reason: '', setAside: 'history.db.damaged-20260101-120000' };
    await start();
    await vi.advanceTimersByTimeAsync(0);
    const text = 'The history file could not be read: it was kept as history.db.damaged-20260101-120000 and a new history started';
    expect(w.lines()).toContain(`[History] ${text}`);
    expect(w.engine.history.store.getState().alert?.text).toBe(text);
  });
});
