import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HostError } from '../../host/bridge';
import { chatAnswer, freshWorld, type World } from '../../testing/world';

const T = 'CommandOrControl+Alt+T';
const P = 'CommandOrControl+Alt+P';
const E = 'CommandOrControl+Alt+E';
const O = 'CommandOrControl+Alt+O';

let w: World;
const startWiring = () => w.engine.wiring.start();
const shortcutsSettled = () => w.engine.wiring.settled();
let stop: (() => void) | null = null;

beforeEach(() => {
  w = freshWorld();
  vi.useFakeTimers({ now: 0 });
  w.fake.clipboard.text = 'Hello';
  w.fake.http = () => chatAnswer('Hallo');
});
afterEach(async () => {
  stop?.();
  stop = null;
  await shortcutsSettled();
  vi.useRealTimers();
});

async function start(record?: Record<string, unknown>) {
  if (record) w.fake.storeFiles.set('settings.json', { settings: record });
  stop = startWiring();
  await w.engine.settings.whenLoaded();
  await shortcutsSettled();
}

/** Register/unregister traffic only, as "op accelerator". */
function shortcutOps(): string[] {
  return w.fake.calls
    .filter((c) => c.name === 'shortcuts.register' || c.name === 'shortcuts.unregister')
    .map((c) => `${c.name.slice('shortcuts.'.length)} ${c.args.accelerator}`);
}

async function press(accelerator: string, state: 'Pressed' | 'Released' = 'Pressed') {
  w.fake.pressShortcut(accelerator, state);
  await vi.advanceTimersByTimeAsync(3000);
}

describe('bindings', () => {
  it('registers the defaults; translate replaces, popup shows, enhance is off, the screen area is read', async () => {
    await start();
    expect([...w.fake.shortcuts]).toEqual([T, P, O]);
    expect(w.lines().filter((l) => l.startsWith('[Shortcut]')).slice(0, 3)).toEqual([
      `[Shortcut] Attempting to register: ${T}`,
      '[Shortcut] Already registered: false',
      '[Shortcut] Successfully registered',
    ]);

    await press(T);
    expect(w.fake.callsOf('simulate_paste')).toHaveLength(1);
    await press(P);
    expect(w.fake.callsOf('show_popup')).toHaveLength(1);
    await press(E);
    expect(w.fake.callsOf('simulate_copy')).toHaveLength(2);
    await press(O);
    expect(w.fake.callsOf('screen.read_area')).toHaveLength(1);
  });

  it('follows the enhance switch', async () => {
    await start();
    w.state().setEnhanceEnabled(true);
    await shortcutsSettled();
    expect(w.fake.shortcuts.has(E)).toBe(true);
    await press(E);
    expect(w.lines()).toContain('[Enhance] SUCCESS!');

    w.state().setEnhanceEnabled(false);
    await shortcutsSettled();
    expect(w.fake.shortcuts.has(E)).toBe(false);
  });

  it('an accelerator change unregisters the old one before registering the new', async () => {
    await start();
    const before = shortcutOps().length;
    w.state().setShortcut('Control+Shift+K');
    await shortcutsSettled();
    expect(shortcutOps().slice(before)).toEqual([`unregister ${T}`, 'register Control+Shift+K']);

    await press(T);
    expect(w.fake.callsOf('simulate_copy')).toHaveLength(0);
    await press('Control+Shift+K');
    expect(w.fake.callsOf('simulate_copy')).toHaveLength(1);
  });

  it('the load moves the bindings from the defaults to the stored accelerators', async () => {
    await start({ shortcut: 'Alt+Shift+T', enhanceEnabled: true, popupShortcut: T });
    expect(shortcutOps()).toEqual([
      `register ${T}`,
      `register ${P}`,
      `register ${O}`,
      `unregister ${T}`,
      'register Alt+Shift+T',
      `unregister ${P}`,
      // the popup binding takes over the accelerator translate just left
      `register ${T}`,
      `register ${E}`,
    ]);
    await press(T);
    expect(w.fake.callsOf('show_popup')).toHaveLength(1);
    expect(w.fake.callsOf('simulate_paste')).toHaveLength(0);
  });

  it('takes over a registration left behind and survives a refused one', async () => {
    w.fake.shortcuts.add(T);
    w.fake.handlers.set('shortcuts.register', (a) => {
      if (a.accelerator === P) throw new HostError('Another client holds the key combination');
      w.fake.shortcuts.add(a.accelerator);
      return null;
    });
    await start();
    expect(w.lines()).toEqual(
      expect.arrayContaining([
        '[Shortcut] Already registered: true',
        '[Shortcut] Unregistered existing',
        '[Shortcut] Failed to register: Another client holds the key combination',
      ]),
    );
    expect(w.logs).toContainEqual({ level: 'error', text: '[Shortcut] Failed to register: Another client holds the key combination' });
    await press(T);
    expect(w.fake.callsOf('simulate_paste')).toHaveLength(1);
  });

  it('a release only logs', async () => {
    await start();
    const before = w.lines().length;
    await press(T, 'Released');
    expect(w.lines().slice(before)).toEqual([`[Shortcut] Event received: {"shortcut":"${T}","state":"Released"}`]);
    expect(w.fake.commandNames()).toEqual([]);
  });

  it.each([
    { ending: 'the returned clean-up', end: () => stop!() },
    { ending: 'the page going away', end: () => w.page.goAway() },
  ])('$ending unregisters all four and stops listening', async ({ end }) => {
    await start({ enhanceEnabled: true });
    expect(w.fake.shortcuts.size).toBe(4);
    end();
    stop = null;
    await shortcutsSettled();
    expect(w.fake.shortcuts.size).toBe(0);
    const before = w.lines().length;
    w.fake.deliverEvent('translation-cancel');
    expect(w.lines().length).toBe(before);
  });
  it('a second wiring right after a clean-up (a remount) leaves one set of bindings and listeners', async () => {
    startWiring()();
    await start();
    expect([...w.fake.shortcuts].sort()).toEqual([O, P, T]);
    w.fake.deliverEvent('translation-cancel');
    expect(w.lines().filter((l) => l === '[App] Cancel event received')).toHaveLength(1);
    await press(T);
    expect(w.fake.callsOf('simulate_copy')).toHaveLength(1);
  });
});

describe('events', () => {
  it('a cancel with no flow only logs', async () => {
    await start();
    const before = { ...w.state() };
    w.fake.deliverEvent('translation-cancel');
    expect(w.lines().at(-1)).toBe('[App] Cancel event received');
    expect(w.state()).toEqual(before);
  });

  it('a cancel from the loading view stops the running flow', async () => {
    w.fake.http = (req) => req.cancelled.then(() => chatAnswer('late'));
    await start();
    w.fake.pressShortcut(T);
    await vi.advanceTimersByTimeAsync(1000);
    w.fake.deliverEvent('translation-cancel');
    await vi.advanceTimersByTimeAsync(10);
    expect(w.lines()).toContain('[Translate] Cancelled by user');
    expect(w.state().isTranslating).toBe(false);
  });

  it('the popup asking for the last result gets it again, once there is one', async () => {
    await start();
    w.fake.deliverEvent('translation-result-request');
    await vi.advanceTimersByTimeAsync(0);
    expect(w.fake.callsOf('translation-result')).toHaveLength(0);

    await press(P);
    w.fake.deliverEvent('translation-result-request');
    await vi.advanceTimersByTimeAsync(0);
    // the original alone first, then the whole answer, then that again
    const sent = w.fake.callsOf('translation-result');
    expect(sent).toHaveLength(3);
    expect(sent[2].args).toEqual(sent[1].args);
    expect(sent[2].args.payload).toMatchObject({ original: 'Hello', translated: 'Hallo' });
  });
});

describe('flows the host asks for (the command line)', () => {
  it('run-flow starts the named flow as its shortcut does, under the same busy flag', async () => {
    w.fake.http = () => new Promise((r) => setTimeout(() => r(chatAnswer('Hallo')), 500));
    await start();
    w.fake.deliverEvent('run-flow', { flow: 'translate' });
    w.fake.deliverEvent('run-flow', { flow: 'translate' });
    await press(T); // the shortcut meanwhile: busy too
    expect(w.fake.callsOf('simulate_copy')).toHaveLength(1);
    expect(w.fake.callsOf('simulate_paste')).toHaveLength(1);
    expect(w.lines()).toContain('[App] Flow requested: translate');
    await vi.advanceTimersByTimeAsync(5000); // the busy time after a replace

    w.fake.deliverEvent('run-flow', { flow: 'popup' });
    await vi.advanceTimersByTimeAsync(3000);
    expect(w.fake.callsOf('show_popup')).toHaveLength(1);
    // Names that are not flows start nothing.
    for (const flow of ['quit', 'settings', undefined]) w.fake.deliverEvent('run-flow', { flow });
    await vi.advanceTimersByTimeAsync(3000);
    expect(w.fake.callsOf('simulate_copy')).toHaveLength(2);
  });

  // A held key that the host passes on as presses, or a desktop binding
  // that runs the command again and again: one flow, however long it is held.
  it.each([
    { via: 'the shortcut', ask: () => w.fake.pressShortcut(T, 'Pressed'), line: '[Shortcut] Ignored: translate pressed again within 250 ms (a held key repeats)' },
    { via: 'the command line', ask: () => w.fake.deliverEvent('run-flow', { flow: 'translate' }), line: '[App] Flow requested: translate - ignored: asked again within 250 ms (a held key repeats)' },
  ])('a held key repeating through $via starts one flow', async ({ ask, line }) => {
    w.fake.http = () => chatAnswer('Hallo');
    await start();
    // 3 s of repeats every 30 ms; each flow would be over long before.
    for (let t = 0; t < 3000; t += 30) {
      ask();
      await vi.advanceTimersByTimeAsync(30);
    }
    expect(w.fake.callsOf('simulate_copy')).toHaveLength(1);
    expect(w.lines()).toContain(line);
    // Let go, and press again later: a flow of its own.
    await vi.advanceTimersByTimeAsync(3000);
    ask();
    await vi.advanceTimersByTimeAsync(3000);
    expect(w.fake.callsOf('simulate_copy')).toHaveLength(2);
  });

  it('enhance follows its switch as its shortcut does: off, it is ignored with a line saying why', async () => {
    w.fake.http = () => chatAnswer('Better');
    await start();
    w.state().setEnhanceEnabled(false);
    w.fake.deliverEvent('run-flow', { flow: 'enhance' });
    await vi.advanceTimersByTimeAsync(3000);
    expect(w.fake.callsOf('simulate_copy')).toHaveLength(0);
    expect(w.lines()).toContain('[App] Flow requested: enhance - ignored: Enhance & Replace is switched off in Settings');

    w.state().setEnhanceEnabled(true);
    w.fake.deliverEvent('run-flow', { flow: 'enhance' });
    await vi.advanceTimersByTimeAsync(3000);
    expect(w.fake.callsOf('simulate_copy')).toHaveLength(1);
    expect(w.lines()).toContain('[App] Flow requested: enhance');
  });

  it('says flows-ready once, after the settings are loaded', async () => {
    w.fake.storeFiles.set('settings.json', { settings: { provider: 'openai' } });
    stop = startWiring();
    await vi.advanceTimersByTimeAsync(0);
    await w.engine.settings.whenLoaded();
    await vi.advanceTimersByTimeAsync(0);
    // the settings' reads, not the model lists' (read once the settings are in)
    const names = w.fake.calls.filter((c) => c.args?.key !== 'modelLists').map((c) => c.name);
    expect(names.filter((n) => n === 'flows-ready')).toHaveLength(1);
    expect(names.indexOf('flows-ready')).toBeGreaterThan(names.lastIndexOf('store.get'));
    expect(w.state().provider).toBe('openai');
  });
});

describe('failed flows the user cannot see', () => {
  beforeEach(() => {
    w.page.front = true;
  });

  it.each([
    { case: 'a provider error, window behind', inFront: false, http: () => chatAnswer('{"error":{"message":"Bad key"}}', 401), shown: true },
    { case: 'a provider error, window in front', inFront: true, http: () => chatAnswer('{"error":{"message":"Bad key"}}', 401), shown: false },
    { case: 'a success, window behind', inFront: false, http: () => chatAnswer('Hallo'), shown: false },
  ])('$case: notified $shown', async ({ inFront, http, shown }) => {
    w.fake.http = http;
    await start();
    w.page.front = inFront;
    await press(T);
    if (shown) {
      const error = w.lines().find((l) => l.startsWith('[Translate] ERROR:'))!;
      expect(w.fake.notifications).toEqual([{ title: 'Translation failed', body: error.slice('[Translate] ERROR: '.length) }]);
    } else {
      expect(w.fake.notifications).toEqual([]);
    }
  });

  it('no key and a hidden window: the message as the state has it; a cancel is not a failure', async () => {
    await start({ provider: 'openai' });
    w.page.front = false;
    await press(T);
    expect(w.fake.notifications).toEqual([{ title: 'Translation failed', body: 'No API key' }]);

    w.fake.notifications.length = 0;
    w.state().setApiKey('sk-test');
    w.fake.http = (req) => req.cancelled.then(() => chatAnswer('late'));
    w.fake.pressShortcut(T);
    await vi.advanceTimersByTimeAsync(1000);
    w.fake.deliverEvent('translation-cancel');
    await vi.advanceTimersByTimeAsync(100);
    expect(w.lines()).toContain('[Translate] Cancelled by user');
    expect(w.fake.notifications).toEqual([]);
  });
});

describe('registration status', () => {
  const status = () => w.engine.wiring.status.getState();
  /** The fake host refusing some combinations the way the X11 host does. */
  function refuse(refusals: Record<string, HostError>) {
    w.fake.handlers.set('shortcuts.register', (a) => {
      const refusal = refusals[a.accelerator];
      if (refusal) throw refusal;
      w.fake.shortcuts.add(a.accelerator);
      return null;
    });
  }

  it('follows each binding: active, refused with its reason, off, and active again after a change', async () => {
    refuse({
      [T]: new HostError(`Shortcut ${T} is already in use by another application`, 'in_use'),
      [E]: new HostError('X error: BadAccess'),
    });
    expect(status().translate.state).toBe('pending');
    await start({ enhanceEnabled: false });
    const { translate, popup, enhance, 'screen-area': screenArea } = status();
    expect({ translate, popup, enhance, 'screen-area': screenArea }).toEqual({
      translate: { accelerator: T, state: 'failed', reason: 'used by another application' },
      popup: { accelerator: P, state: 'active' },
      enhance: { accelerator: E, state: 'off' },
      'screen-area': { accelerator: O, state: 'active' },
    });

    w.state().setEnhanceEnabled(true);
    await shortcutsSettled();
    expect(status().enhance).toEqual({ accelerator: E, state: 'failed', reason: 'refused by the desktop' });
    w.state().setEnhanceEnabled(false);
    await shortcutsSettled();
    expect(status().enhance.state).toBe('off');

    w.state().setShortcut('CommandOrControl+Alt+U');
    await shortcutsSettled();
    expect(status().translate).toEqual({ accelerator: 'CommandOrControl+Alt+U', state: 'active' });
  });

  it('of two bindings stored on the same keys, the earlier one is shown as taken', async () => {
    await start({ shortcut: 'Control+Alt+J', popupShortcut: 'Control+Alt+J' });
    expect(status().translate).toEqual({ accelerator: 'Control+Alt+J', state: 'failed', reason: 'taken by Translate & Popup' });
    expect(status().popup.state).toBe('active');
  });
});
