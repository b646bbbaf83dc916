import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, within } from '@testing-library/react';
import { HostError } from '../../host/transport';
import type { Platform } from '../../host/platform';
import { freshWorld, settle, settleUntil, type World } from '../../testing/world';
import SettingsWindow from './SettingsWindow';

interface Key {
  key: string;
  code: string;
  metaKey?: boolean;
  ctrlKey?: boolean;
  altKey?: boolean;
  shiftKey?: boolean;
}
const T_ON_MAC = { key: '†', code: 'KeyT' }; // Option-T on a Mac layout

async function openTab(platform: Platform = 'mac', prepare?: (world: World) => void) {
  cleanup();
  w = freshWorld({ platform });
  prepare?.(w);
  w.renderPage(<SettingsWindow />);
  await settle();
  fireEvent.click(screen.getByRole('tab', { name: 'Shortcuts' }));
  // the tab comes in a chunk of its own
  await settleUntil(() => screen.queryAllByTestId(/^card-/).length > 0);
}
const card = (row: string) => screen.getByTestId(`card-${row}`);
const record = (row: string) => fireEvent.click(within(card(row)).getByRole('button', { name: 'Record' }));
const box = (row: string) => screen.getByTestId(`recording-${row}`);
const down = (k: Key) => fireEvent.keyDown(window, k);
const up = (k: Key) => fireEvent.keyUp(window, k);
/** Presses the keys in order, then lets them go in the same order, as xdotool does. */
const chord = (keys: Key[]) => {
  keys.forEach(down);
  keys.forEach(up);
};

let w: World;
beforeEach(async () => {
  vi.useFakeTimers();
  await openTab();
});
afterEach(() => {
  w.stopPage();
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('shortcut recorder', () => {
  it('Command+Option+T stores CommandOrControl+Alt+T on any layout, with its toast', async () => {
    record('translate');
    expect(box('translate')).toHaveTextContent('Press keys...');
    down({ key: 'Meta', code: 'MetaLeft', metaKey: true });
    down({ key: 'Alt', code: 'AltLeft', metaKey: true, altKey: true });
    down({ ...T_ON_MAC, metaKey: true, altKey: true });
    expect(box('translate')).toHaveTextContent('⌘ ⌥ T');
    up({ ...T_ON_MAC, metaKey: true, altKey: true });
    expect(w.state().shortcut).toBe('CommandOrControl+Alt+T');
    // the toast waits for the registration's outcome
    await settle();
    expect(screen.getByText('Shortcut set: CommandOrControl+Alt+T')).toBeInTheDocument();
    const display = screen.getByTestId('display-translate');
    expect(display).toHaveTextContent('⌘ ⌥ T');
    expect(display).toHaveTextContent('CommandOrControl+Alt+T');
  });

  it.each<[string, Key[], string]>([
    ['Command+Control+K drops Control', [{ key: 'k', code: 'KeyK', metaKey: true, ctrlKey: true }], 'CommandOrControl+K'],
    ['the space bar is "Space"', [{ key: ' ', code: 'Space', ctrlKey: true }], 'Control+Space'],
    ['Shift+5 keeps the digit', [{ key: '%', code: 'Digit5', altKey: true, shiftKey: true }], 'Alt+Shift+5'],
    ['named keys stay as named', [{ key: 'F5', code: 'F5', ctrlKey: true }], 'Control+F5'],
  ])('%s', (_name, presses, accelerator) => {
    record('popup');
    presses.forEach(down);
    up(presses[presses.length - 1]);
    expect(w.state().popupShortcut).toBe(accelerator);
    expect(screen.queryByTestId('recording-popup')).toBeNull();
  });

  it('a single letter, Command alone or Command+Shift is shown but stores nothing, with the reason, and the row keeps recording', () => {
    record('translate');
    down({ key: 'a', code: 'KeyA' });
    expect(box('translate')).toHaveTextContent(/^A$/);
    up({ key: 'a', code: 'KeyA' });
    expect(screen.getByTestId('reason-translate')).toHaveTextContent('Add ⌘, ⌃ or ⌥ to the key');
    down({ key: 'Meta', code: 'MetaLeft', metaKey: true });
    expect(box('translate')).toHaveTextContent(/^⌘$/);
    up({ key: 'Meta', code: 'MetaLeft' });
    down({ key: 'Meta', code: 'MetaLeft', metaKey: true });
    down({ key: 'Shift', code: 'ShiftLeft', metaKey: true, shiftKey: true });
    expect(box('translate')).toHaveTextContent(/^⌘ ⇧$/);
    up({ key: 'Shift', code: 'ShiftLeft', metaKey: true, shiftKey: true });
    expect(screen.getByTestId('reason-translate')).toHaveTextContent('Hold ⌘, ⌃ or ⌥ and press a key');
    expect(box('translate')).toBeInTheDocument();
    expect(w.state().shortcut).toBe('CommandOrControl+Alt+T');
  });

  it('takes the keys before any other handler, only while recording', () => {
    const other = vi.fn();
    window.addEventListener('keydown', other);
    try {
      record('translate');
      const event = new KeyboardEvent('keydown', { key: 'x', code: 'KeyX', ctrlKey: true, cancelable: true });
      window.dispatchEvent(event);
      expect(event.defaultPrevented).toBe(true);
      expect(other).not.toHaveBeenCalled();
      fireEvent.click(within(card('translate')).getByRole('button', { name: 'Cancel' }));
      expect(w.state().shortcut).toBe('CommandOrControl+Alt+T');
      down({ key: 'x', code: 'KeyX', ctrlKey: true });
      expect(other).toHaveBeenCalledTimes(1);
    } finally {
      window.removeEventListener('keydown', other);
    }
  });

  it('records one row at a time, and refuses a combination another action has, naming it', () => {
    record('translate');
    record('popup');
    expect(screen.queryByTestId('recording-translate')).toBeNull();
    const combo = { key: 'j', code: 'KeyJ', ctrlKey: true, altKey: true };
    down(combo);
    up(combo);
    record('translate');
    down(combo);
    up(combo);
    expect(screen.getByTestId('reason-translate')).toHaveTextContent('Already used by Translate & Popup');
    expect(w.state()).toMatchObject({ shortcut: 'CommandOrControl+Alt+T', popupShortcut: 'Control+Alt+J' });
    // the enhance binding counts even while it is switched off
    down({ key: 'e', code: 'KeyE', metaKey: true, altKey: true });
    up({ key: 'e', code: 'KeyE', metaKey: true, altKey: true });
    expect(screen.getByTestId('reason-translate')).toHaveTextContent('Already used by Enhance & Replace');
  });

  it('the enhance switch shows its row, logs, and ends its recording when turned off', () => {
    expect(card('enhance')).toHaveTextContent('Enable to improve text clarity & grammar');
    fireEvent.click(screen.getByRole('checkbox', { name: 'Enhance Mode' }));
    expect(w.output.log).toHaveBeenCalledWith('[Settings] Enhance:', true);
    expect(w.state().enhanceEnabled).toBe(true);
    record('enhance');
    fireEvent.click(screen.getByRole('checkbox', { name: 'Enhance Mode' }));
    expect(card('enhance')).toHaveTextContent('Enable to improve text clarity & grammar');
    const combo = { key: 'q', code: 'KeyQ', ctrlKey: true };
    down(combo);
    up(combo);
    expect(w.state().enhanceShortcut).toBe('CommandOrControl+Alt+E');
  });

  it('leaving the tab ends a recording', () => {
    record('translate');
    fireEvent.click(screen.getByRole('tab', { name: 'General' }));
    const combo = { key: 'q', code: 'KeyQ', ctrlKey: true };
    down(combo);
    up(combo);
    expect(w.state().shortcut).toBe('CommandOrControl+Alt+T');
  });
});

// Key events as WebKitGTK 2.50 (X11, GTK 3) delivers them, recorded from a web
// view driven by xdotool:
// - Super: key "Super", code "OSLeft"/"OSRight", and metaKey false, on its own
//   key-down and on every key pressed while it is held;
//   getModifierState('Meta') and ('Super') are false too. The page has to
//   remember that a Super key is down.
// - AltGr (ISO_Level3_Shift): key "AltGraph", code "Unidentified", altKey
//   false, getModifierState('AltGraph') false; the key pressed with it carries
//   no modifier flag.
// - A modifier's own key-down already has its flag (Control → ctrlKey true).
// - Shift+T gives key "T"; Alt+Shift+5 key "%" with code "Digit5"; Ctrl+Space key " ".
// xdotool lets the keys go in the order it pressed them.
const SUPER: Key = { key: 'Super', code: 'OSLeft' };
const ALTGR: Key = { key: 'AltGraph', code: 'Unidentified' };
const CTRL: Key = { key: 'Control', code: 'ControlLeft', ctrlKey: true };

describe('recorder on Linux (WebKitGTK key events)', () => {
  beforeEach(async () => {
    await openTab('linux');
  });

  it.each<[string, Key[], string]>([
    ['Super+T records Super', [SUPER, { key: 't', code: 'KeyT' }], 'Super+T'],
    ['Ctrl+Super+T records both', [CTRL, { ...SUPER, ctrlKey: true }, { key: 't', code: 'KeyT', ctrlKey: true }], 'Control+Super+T'],
    [
      'Ctrl+Alt+T',
      [CTRL, { key: 'Alt', code: 'AltLeft', ctrlKey: true, altKey: true }, { key: 't', code: 'KeyT', ctrlKey: true, altKey: true }],
      'Control+Alt+T',
    ],
    [
      'Super+Shift+Y (right Super)',
      [{ key: 'Super', code: 'OSRight' }, { key: 'Shift', code: 'ShiftLeft', shiftKey: true }, { key: 'Y', code: 'KeyY', shiftKey: true }],
      'Super+Shift+Y',
    ],
    ['a Meta key with metaKey set (other engines) is Super too', [{ key: 'k', code: 'KeyK', metaKey: true }], 'Super+K'],
    [
      'AltGr is not a modifier: Ctrl+AltGr+Q is Ctrl+Q',
      [CTRL, { ...ALTGR, ctrlKey: true }, { key: 'q', code: 'KeyQ', ctrlKey: true }],
      'Control+Q',
    ],
    ['Ctrl+Space', [CTRL, { key: ' ', code: 'Space', ctrlKey: true }], 'Control+Space'],
    ['Alt+Shift+5 keeps the digit', [{ key: 'Alt', code: 'AltLeft', altKey: true }, { key: '%', code: 'Digit5', altKey: true, shiftKey: true }], 'Alt+Shift+5'],
  ])('%s', (_name, keys, accelerator) => {
    record('popup');
    chord(keys);
    expect(w.state().popupShortcut).toBe(accelerator);
    expect(screen.queryByTestId('recording-popup')).toBeNull();
  });

  it.each<[string, Key[], string, string]>([
    ['Shift+T', [{ key: 'Shift', code: 'ShiftLeft', shiftKey: true }, { key: 'T', code: 'KeyT', shiftKey: true }], 'Shift+T', 'Shift alone would catch typing: add Ctrl, Alt or Super'],
    ['AltGr+Q', [ALTGR, { key: 'q', code: 'KeyQ' }], 'Q', 'Add Ctrl, Alt or Super to the key'],
    ['Super alone', [SUPER], 'Super', 'Hold Ctrl, Alt or Super and press a key'],
    ['Ctrl+Shift without a key', [CTRL, { key: 'Shift', code: 'ShiftLeft', ctrlKey: true, shiftKey: true }], 'Ctrl+Shift', 'Hold Ctrl, Alt or Super and press a key'],
    ['a dead key', [CTRL, { key: 'Dead', code: 'BracketLeft', ctrlKey: true }], 'Ctrl', 'Hold Ctrl, Alt or Super and press a key'],
  ])('refuses %s with its reason and keeps recording', (_name, keys, shown, reason) => {
    record('translate');
    keys.forEach(down);
    expect(box('translate')).toHaveTextContent(new RegExp(`^${shown.replace(/\+/g, '\\+')}$`));
    keys.forEach(up);
    expect(screen.getByTestId('reason-translate')).toHaveTextContent(reason);
    expect(w.state().shortcut).toBe('Control+Alt+Y');
    expect(box('translate')).toBeInTheDocument();
  });

  it('a Super key let go is no longer held', () => {
    record('translate');
    chord([SUPER]);
    chord([CTRL, { key: 'b', code: 'KeyB', ctrlKey: true }]);
    expect(w.state().shortcut).toBe('Control+B');
  });

  it('refuses the same keys under another name (CommandOrControl is Ctrl here)', async () => {
    await openTab('linux', (world) => world.fake.storeFiles.set('settings.json', { settings: { popupShortcut: 'CommandOrControl+Alt+J' } }));
    record('translate');
    chord([CTRL, { key: 'Alt', code: 'AltLeft', ctrlKey: true, altKey: true }, { key: 'j', code: 'KeyJ', ctrlKey: true, altKey: true }]);
    expect(screen.getByTestId('reason-translate')).toHaveTextContent('Already used by Translate & Popup');
  });

  it('shows the desktop\'s key names, without the stored text', () => {
    expect(screen.getByTestId('display-translate')).toHaveTextContent(/^Ctrl\+Alt\+Y$/);
    expect(screen.getByTestId('display-popup')).toHaveTextContent(/^Ctrl\+Alt\+P$/);
  });
});

describe('a shortcut the desktop refuses', () => {
  const inUse = (world: World, taken: string) =>
    world.fake.handlers.set('shortcuts.register', (a) => {
      if (a.accelerator === taken) throw new HostError(`Shortcut ${taken} is already in use by another application`, 'in_use');
      world.fake.shortcuts.add(a.accelerator);
      return null;
    });

  it('is shown as not active with the reason, and recording another one makes it active', async () => {
    await openTab('linux', (world) => inUse(world, 'Control+Alt+Y'));
    expect(screen.getByTestId('not-active-translate')).toHaveTextContent(
      'Not active: used by another application. Record another shortcut.',
    );
    expect(screen.queryByTestId('not-active-popup')).toBeNull();
    record('translate');
    chord([CTRL, { key: 'Alt', code: 'AltLeft', ctrlKey: true, altKey: true }, { key: 'u', code: 'KeyU', ctrlKey: true, altKey: true }]);
    await settle();
    expect(screen.queryByTestId('not-active-translate')).toBeNull();
    expect(screen.getByText('Shortcut set: Ctrl+Alt+U')).toBeInTheDocument();
  });

  it('a recorded combination that fails says so in the toast, in words for any failure', async () => {
    await openTab('linux', (world) => {
      inUse(world, 'Control+Alt+T');
      const taken = world.fake.handlers.get('shortcuts.register')!;
      world.fake.handlers.set('shortcuts.register', (a) => {
        if (a.accelerator === 'Control+Alt+G') throw new HostError('X error BadAccess');
        return taken(a);
      });
    });
    record('translate');
    chord([CTRL, { key: 'Alt', code: 'AltLeft', ctrlKey: true, altKey: true }, { key: 't', code: 'KeyT', ctrlKey: true, altKey: true }]);
    await settle();
    expect(screen.getByText('Shortcut not set: Ctrl+Alt+T is used by another application')).toBeInTheDocument();
    expect(screen.queryByText(/Shortcut set/)).toBeNull();
    expect(screen.getByTestId('not-active-translate')).toBeInTheDocument();

    record('popup');
    chord([CTRL, { key: 'Alt', code: 'AltLeft', ctrlKey: true, altKey: true }, { key: 'g', code: 'KeyG', ctrlKey: true, altKey: true }]);
    await settle();
    expect(screen.getByText('Shortcut not set: Ctrl+Alt+G is refused by the desktop')).toBeInTheDocument();
    expect(screen.getByTestId('not-active-popup')).toHaveTextContent('Not active: refused by the desktop.');
  });
});
