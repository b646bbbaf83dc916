import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, within } from '@testing-library/react';
import { freshWorld, settle, type World } from '../../testing/world';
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

async function openTab() {
  w.render(<SettingsWindow />);
  await settle();
  fireEvent.click(screen.getByRole('tab', { name: 'Shortcuts' }));
}
const card = (row: string) => screen.getByTestId(`card-${row}`);
const record = (row: string) => fireEvent.click(within(card(row)).getByRole('button', { name: 'Record' }));
const box = (row: string) => screen.getByTestId(`recording-${row}`);
const down = (k: Key) => fireEvent.keyDown(window, k);
const up = (k: Key) => fireEvent.keyUp(window, k);

let w: World;
beforeEach(async () => {
  vi.useFakeTimers();
  w = freshWorld();
  await openTab();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('shortcut recorder', () => {
  it('Command+Option+T stores CommandOrControl+Alt+T on any layout, with its toast', () => {
    record('translate');
    expect(box('translate')).toHaveTextContent('Press keys...');
    down({ key: 'Meta', code: 'MetaLeft', metaKey: true });
    down({ key: 'Alt', code: 'AltLeft', metaKey: true, altKey: true });
    down({ ...T_ON_MAC, metaKey: true, altKey: true });
    expect(box('translate')).toHaveTextContent('⌘ ⌥ T');
    up({ ...T_ON_MAC, metaKey: true, altKey: true });
    expect(w.state().shortcut).toBe('CommandOrControl+Alt+T');
    expect(screen.getByText('Shortcut set: CommandOrControl+Alt+T')).toBeInTheDocument();
    const display = screen.getByTestId('display-translate');
    expect(display).toHaveTextContent('⌘ ⌥ T');
    expect(display).toHaveTextContent('CommandOrControl+Alt+T');
  });

  it.each<[string, Key[], string]>([
    ['Command+Control+K drops Control', [{ key: 'k', code: 'KeyK', metaKey: true, ctrlKey: true }], 'CommandOrControl+K'],
    [
      'Command+Shift stores two modifiers',
      [
        { key: 'Meta', code: 'MetaLeft', metaKey: true },
        { key: 'Shift', code: 'ShiftLeft', metaKey: true, shiftKey: true },
      ],
      'CommandOrControl+Shift',
    ],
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

  it('a single letter or Command alone is shown but stores nothing, and the row keeps recording', () => {
    record('translate');
    down({ key: 'a', code: 'KeyA' });
    expect(box('translate')).toHaveTextContent(/^A$/);
    up({ key: 'a', code: 'KeyA' });
    down({ key: 'Meta', code: 'MetaLeft', metaKey: true });
    expect(box('translate')).toHaveTextContent(/^⌘$/);
    up({ key: 'Meta', code: 'MetaLeft' });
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

  it('records one row at a time, and the same combination may go to two rows', () => {
    record('translate');
    record('popup');
    expect(screen.queryByTestId('recording-translate')).toBeNull();
    const combo = { key: 'j', code: 'KeyJ', ctrlKey: true, altKey: true };
    down(combo);
    up(combo);
    record('translate');
    down(combo);
    up(combo);
    expect(w.state()).toMatchObject({ shortcut: 'Control+Alt+J', popupShortcut: 'Control+Alt+J' });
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
