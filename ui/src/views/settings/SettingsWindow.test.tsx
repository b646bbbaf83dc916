import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { KEYRING_NOTICE } from '../../engine/keys';
import { HostError } from '../../host/transport';
import { type FakeHost, QUIT_WAIT_MS } from '../../testing/fakeHost';
import { serveNotices } from '../../testing/notices';
import { advance, chatAnswer, freshWorld, settle, settleUntil, type World } from '../../testing/world';
import SettingsWindow from './SettingsWindow';
import { useConsoleLines } from './consoleLog';

let w: World;
let host: FakeHost;

async function mount() {
  w.renderPage(<SettingsWindow />);
  await settle();
}
const title = (name: string) => screen.getByRole('button', { name });
const openDropdown = () => screen.queryByRole('menu');
const saves = () => host.callsOf('store.save');

beforeEach(() => {
  vi.useFakeTimers();
  w = freshWorld();
  host = w.fake;
});
afterEach(() => {
  w.stopPage();
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('menus', () => {
  it('open, switch and close by the rules', async () => {
    await mount();
    fireEvent.click(title('File'));
    expect(openDropdown()).toHaveAccessibleName('File');
    expect(within(openDropdown()!).getAllByRole('menuitem').map((i) => i.textContent)).toEqual([
      'Hide Window⌘H',
      'Quit⌘Q',
    ]);
    fireEvent.click(title('Edit'));
    expect(openDropdown()).toHaveAccessibleName('Edit');
    fireEvent.click(title('Edit'));
    expect(openDropdown()).toBeNull();
    fireEvent.click(title('View'));
    fireEvent.click(screen.getByTestId('content'));
    expect(openDropdown()).toBeNull();
  });

  // "Quit" goes to the host, which hides the window while the tray's menu offers Quit and quits otherwise.
  it.each([
    ['Hide Window', 'hide_settings_window'],
    ['Quit', 'app.quit'],
  ])('"%s" closes the menu and asks the host for %s', async (item, call) => {
    await mount();
    fireEvent.click(title('File'));
    fireEvent.click(screen.getByRole('menuitem', { name: new RegExp(item) }));
    await settle();
    expect(openDropdown()).toBeNull();
    expect(host.callsOf('hide_settings_window')).toHaveLength(call === 'hide_settings_window' ? 1 : 0);
    expect(host.callsOf('app.quit')).toHaveLength(call === 'app.quit' ? 1 : 0);
  });

  it('View toggles the console pane and its own label', async () => {
    await mount();
    fireEvent.click(title('View'));
    fireEvent.click(screen.getByRole('menuitem', { name: '✓ Console' }));
    expect(screen.queryByRole('region', { name: 'Console' })).toBeNull();
    expect(screen.getByTestId('content')).toHaveClass('full');
    fireEvent.click(title('View'));
    expect(screen.getByRole('menuitem').textContent).toBe('  Console');
    fireEvent.click(screen.getByRole('menuitem'));
    expect(screen.getByRole('region', { name: 'Console' })).toBeInTheDocument();
  });

  it('Edit copies and clears the console lines; Help shows the About view', async () => {
    serveNotices();
    await mount();
    act(() => useConsoleLines.getState().clear());
    act(() => console.log('[Settings] Provider:', 'openai'));
    fireEvent.click(title('Edit'));
    fireEvent.click(screen.getByRole('menuitem', { name: /Copy Logs/ }));
    await settle();
    expect(host.clipboard.text).toMatch(/^\d\d:\d\d:\d\d \[LOG\] \[Settings\] Provider: openai$/);
    expect(screen.getByText('Logs copied!')).toBeInTheDocument();
    fireEvent.click(title('Edit'));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Clear Logs' }));
    expect(screen.getByText('Waiting for events...')).toBeInTheDocument();
    fireEvent.click(title('Help'));
    fireEvent.click(screen.getByRole('menuitem', { name: 'About LumoTranslate' }));
    const about = screen.getByRole('dialog', { name: 'LumoTranslate v1.0.0' });
    expect(within(about).getByText('Quillbox with AI')).toBeInTheDocument();
  });
});

describe('auto-save', () => {
  it('saves once at mount, then once 500 ms after the last of close changes', async () => {
    await mount();
    await advance(500);
    expect(saves()).toHaveLength(1);
    expect(screen.getByText('✓ Saved')).toBeInTheDocument();
    await advance(1500);
    expect(screen.queryByText('✓ Saved')).toBeNull();

    fireEvent.change(screen.getByRole('combobox', { name: 'Provider' }), { target: { value: 'openai' } });
    await advance(300);
    fireEvent.change(screen.getByRole('combobox', { name: 'Model' }), { target: { value: 'gpt-4o' } });
    const modelChangedAt = Date.now();
    await advance(499);
    expect(saves()).toHaveLength(1);
    await advance(1);
    expect(saves()).toHaveLength(2);
    expect(saves()[1].at).toBe(modelChangedAt + 500);
    expect(host.storeFiles.get('settings.json')?.settings).toMatchObject({ provider: 'openai', model: 'gpt-4o' });
  });

  it('a change of the chosen key arms it; a transient field does not', async () => {
    await mount();
    await advance(2000);
    act(() => w.state().setTranslating(true));
    await advance(2000);
    expect(saves()).toHaveLength(1);
    act(() => w.state().setApiKey('sk-1234567890'));
    await advance(500);
    expect(saves()).toHaveLength(2);
  });

  it('a failing save shows "Saving..." and then nothing, with no toast', async () => {
    let fail!: (e: Error) => void;
    host.handlers.set('store.save', () => new Promise((_, reject) => (fail = reject)));
    await mount();
    await advance(500);
    expect(screen.getByText('Saving...')).toBeInTheDocument();
    fail(new Error('disk full'));
    await settle();
    expect(screen.queryByText('Saving...')).toBeNull();
    expect(screen.queryByText('✓ Saved')).toBeNull();
    expect(screen.queryByRole('status')).toBeNull();
    expect(w.output.error).toHaveBeenCalledWith('[AutoSave] Failed:', expect.any(Error));
  });
});

describe('quit from the tray', () => {
  it('a change made just before is written at once, then the page says it is ready', async () => {
    await mount();
    await advance(2000);
    fireEvent.change(screen.getByRole('combobox', { name: 'Provider' }), { target: { value: 'gemini' } });
    await advance(100);
    const asked = Date.now();
    const quit = host.quit();
    await settle();
    expect(await quit).toBe('ready');
    expect(host.storeFiles.get('settings.json')?.settings).toMatchObject({ provider: 'gemini' });
    const readyAt = host.calls.findIndex((c) => c.name === 'quit-ready');
    const lastSave = host.calls.map((c) => c.name).lastIndexOf('store.save');
    expect(lastSave).toBeGreaterThan(-1);
    expect(lastSave).toBeLessThan(readyAt);
    expect(host.calls[readyAt].at).toBe(asked);
    // the armed timer is gone: no second save after the quit
    const n = saves().length;
    await advance(1000);
    expect(saves()).toHaveLength(n);
  });

  it('waits for a save already under way; with nothing to write it answers at once', async () => {
    let finish!: () => void;
    await mount();
    await advance(2000);
    host.handlers.set('store.save', () => new Promise<null>((r) => (finish = () => r(null))));
    act(() => w.state().setTargetLang('ko'));
    await advance(500);
    const quit = host.quit();
    await advance(200);
    expect(host.callsOf('quit-ready')).toHaveLength(0);
    finish();
    await settle();
    expect(await quit).toBe('ready');

    host.handlers.delete('store.save');
    const again = host.quit();
    await settle();
    expect(await again).toBe('ready');
    expect(QUIT_WAIT_MS).toBe(1500);
  });
});

describe('keys on a desktop without a Secret Service', () => {
  it('the settings show as saved, and one notice in the status bar says why keys are not kept', async () => {
    host.keyring.state = 'unavailable';
    host.http = () => chatAnswer('Hello'); // the key check of the typed key succeeds
    await mount();
    await advance(2000);
    fireEvent.change(screen.getByRole('combobox', { name: 'Provider' }), { target: { value: 'openai' } });
    fireEvent.change(screen.getByLabelText('API key'), { target: { value: 'sk-typed-1234567890' } });
    await advance(500);
    expect(screen.getByText('✓ Saved')).toBeInTheDocument();
    expect(screen.getByTestId('status-notice')).toHaveTextContent(KEYRING_NOTICE);
    expect(screen.getByTestId('status-notice')).toHaveAttribute('title', KEYRING_NOTICE);

    fireEvent.change(screen.getByLabelText('API key'), { target: { value: 'sk-typed-1234567890-more' } });
    await advance(2000);
    expect(w.logs.filter((l) => l.level === 'error')).toEqual([]);
    expect(w.logs.filter((l) => l.level === 'warn')).toEqual([{ level: 'warn', text: KEYRING_NOTICE }]);
    expect(host.notifications).toEqual([{ title: 'LumoTranslate', body: KEYRING_NOTICE }]);
    expect(JSON.stringify([...host.storeFiles])).not.toContain('sk-typed');
  });
});

describe('a config.json with values the host skipped', () => {
  it('each warning goes to the console pane, and all of them to the status bar, at start', async () => {
    const warnings = [
      '/home/u/.config/com.lumotranslate.app/config.json: `requestTimeoutMs` is not a number; its default is used',
      '/home/u/.config/com.lumotranslate.app/config.json: `domain` is not a host name; its default is used',
    ];
    host.config.warnings = warnings;
    await mount();
    await advance(100);
    const lines = useConsoleLines.getState().lines;
    for (const text of warnings) expect(lines.filter((l) => l.includes(`[Config] ${text}`))).toHaveLength(1);
    expect(screen.getByTestId('status-notice')).toHaveTextContent(warnings.join('; '));
  });

  it('says nothing when the host has no warnings', async () => {
    await mount();
    await advance(100);
    expect(useConsoleLines.getState().lines.filter((l) => l.includes('[Config]'))).toEqual([]);
    expect(screen.queryByTestId('status-notice')).toBeNull();
  });
});

describe('status bar', () => {
  it.each([
    ['builtin', '✨'],
    ['openai', 'OpenAI'],
    ['openrouter', 'OpenRouter'],
    ['groq', 'Groq'],
    ['gemini', 'Google'],
  ])('names provider %s as %s', async (provider, word) => {
    await mount();
    act(() => w.state().setProvider(provider));
    const bar = screen.getByTestId('status-bar');
    expect(bar.lastElementChild!.firstElementChild!.textContent).toBe(word);
  });

  it('follows the accelerators, the enhance switch and the sound switch at once', async () => {
    await mount();
    const bar = screen.getByTestId('status-bar');
    expect(bar.textContent).toBe('⌘ ⌥ T Translate⌘ ⌥ P Popup✨🔊v1.0.0');
    act(() => {
      const s = w.state();
      s.setShortcut('Control+Shift+Space');
      s.setEnhanceEnabled(true);
      s.setSoundEnabled(false);
    });
    expect(bar.textContent).toBe('⌃ ⇧ Space Translate⌘ ⌥ P Popup⌘ ⌥ E Enhance✨🔇v1.0.0');
  });
});

describe('tabs', () => {
  it('selects a tab on click, General first', async () => {
    await mount();
    expect(screen.getByRole('tab', { selected: true })).toHaveTextContent('General');
    fireEvent.click(screen.getByRole('tab', { name: 'Tutorial' }));
    expect(screen.getByRole('tab', { selected: true })).toHaveTextContent('Tutorial');
    // the tab comes in a chunk of its own
    await settleUntil(() => screen.queryByText('How It Works') !== null);
    expect(screen.getByText('How It Works')).toBeInTheDocument();
  });
});

describe('on Linux', () => {
  beforeEach(() => {
    cleanup();
    w = freshWorld({ platform: 'linux' });
    host = w.fake;
  });

  it('shows every shortcut in the desktop\'s words, with the fresh install\'s defaults', async () => {
    serveNotices();
    await mount();
    expect(screen.getByTestId('status-bar').textContent).toBe('Ctrl+Alt+Y TranslateCtrl+Alt+P Popup✨🔊v1.0.0');
    expect(screen.getByTestId('chip-translate')).toHaveTextContent(/^Ctrl\+Alt\+Y$/);
    expect(screen.getByTestId('chip-popup')).toHaveTextContent(/^Ctrl\+Alt\+P$/);
    fireEvent.click(title('File'));
    expect(screen.getByRole('menuitem', { name: /Hide Window/ })).toHaveTextContent('Hide WindowCtrl+H');
    expect(screen.getByRole('menuitem', { name: /Quit/ })).toHaveTextContent('QuitCtrl+Q');
    fireEvent.click(title('Edit'));
    expect(screen.getByRole('menuitem', { name: /Copy Logs/ })).toHaveTextContent('Copy LogsCtrl+C');
    fireEvent.click(title('Help'));
    fireEvent.click(screen.getByRole('menuitem', { name: 'About LumoTranslate' }));
    expect(screen.getByRole('dialog', { name: 'LumoTranslate 1.0.0' })).toBeInTheDocument();
  });

  it('keeps the accelerators a user has stored', async () => {
    host.storeFiles.set('settings.json', { settings: { shortcut: 'CommandOrControl+Alt+T' } });
    await mount();
    expect(w.state().shortcut).toBe('CommandOrControl+Alt+T');
    expect(screen.getByTestId('chip-translate')).toHaveTextContent(/^Ctrl\+Alt\+T$/);
  });

  it('Ctrl+H hides the window, Ctrl+Q quits, Ctrl+C copies the logs unless the user copies their own text', async () => {
    await mount();
    for (const key of ['h', 'q']) fireEvent.keyDown(window, { key, code: `Key${key.toUpperCase()}`, ctrlKey: true });
    await settle();
    expect(host.callsOf('hide_settings_window')).toHaveLength(1);
    expect(host.callsOf('app.quit')).toHaveLength(1);
    // Ctrl+Shift+H or Alt+Ctrl+Q are not the menus' keys
    fireEvent.keyDown(window, { key: 'H', code: 'KeyH', ctrlKey: true, shiftKey: true });
    fireEvent.keyDown(window, { key: 'q', code: 'KeyQ', ctrlKey: true, altKey: true });
    await settle();
    expect(host.callsOf('hide_settings_window')).toHaveLength(1);
    expect(host.callsOf('app.quit')).toHaveLength(1);

    act(() => useConsoleLines.getState().clear());
    act(() => console.log('[Settings] Model:', 'gpt-4o'));
    fireEvent.keyDown(window, { key: 'c', code: 'KeyC', ctrlKey: true });
    await settle();
    expect(host.clipboard.text).toMatch(/\[Settings\] Model: gpt-4o$/);

    host.clipboard.text = '';
    fireEvent.change(screen.getByRole('combobox', { name: 'Provider' }), { target: { value: 'openai' } });
    const field = screen.getByLabelText('API key');
    field.focus();
    fireEvent.keyDown(field, { key: 'c', code: 'KeyC', ctrlKey: true });
    await settle();
    expect(host.clipboard.text).toBe('');
  });

  it('a shortcut another application holds is marked in the status bar and the General card', async () => {
    host.handlers.set('shortcuts.register', (a) => {
      if (a.accelerator === 'Control+Alt+P') throw new HostError('Shortcut Control+Alt+P is already in use by another application', 'in_use');
      host.shortcuts.add(a.accelerator);
      return null;
    });
    await mount();
    await w.engine.wiring.settled();
    await settle();
    const popup = screen.getByTestId('status-bar').querySelector('.status-popup')!;
    expect(popup).toHaveClass('status-failed');
    expect(popup.textContent).toBe('⚠ Ctrl+Alt+P Popup (not active)');
    expect(popup.getAttribute('title')).toBe('Not active: used by another application. Record another in the Shortcuts tab.');
    expect(screen.getByTestId('status-bar').querySelector('.status-translate')).not.toHaveClass('status-failed');
    expect(screen.getByTestId('not-active-popup')).toHaveTextContent(
      'Not active: used by another application. Record another in the Shortcuts tab.',
    );
    expect(screen.getByTestId('chip-popup')).toHaveClass('shortcut-failed');
    expect(screen.queryByTestId('not-active-translate')).toBeNull();
  });
});

describe('a desktop that lets no application take shortcuts', () => {
  const SUMMARY = "On this desktop: bind the shortcuts in the desktop's keyboard settings (Tutorial tab); the application in front is unknown";
  beforeEach(() => {
    cleanup();
    w = freshWorld({ platform: 'linux' });
    host = w.fake;
    host.desktop = {
      summary: SUMMARY,
      roles: [
        { role: 'shortcuts', backend: 'desktop-commands', missing: 'x11-grab: a Wayland session', fallback: true },
        { role: 'frontmost app', backend: '', missing: 'x11-ewmh: a Wayland session', fallback: false },
      ],
    };
    host.handlers.set('shortcuts.register', () => {
      throw new HostError('This desktop gives global shortcuts only through its keyboard settings', 'desktop_bound');
    });
  });

  it('says so in the status bar and the console, and each shortcut names its command instead of asking for another', async () => {
    await mount();
    await w.engine.wiring.settled();
    await settle();
    expect(screen.getByTestId('status-notice')).toHaveTextContent(SUMMARY);
    expect(w.lines()).toEqual(
      expect.arrayContaining([
        '[Desktop] shortcuts: desktop-commands (fallback; x11-grab: a Wayland session)',
        '[Desktop] frontmost app: missing (x11-ewmh: a Wayland session)',
      ]),
    );
    expect(screen.getByTestId('not-active-translate')).toHaveTextContent(
      'Not active: this desktop binds shortcuts only in its own keyboard settings. Bind the command "quillbox --translate" in the desktop\'s keyboard settings (Tutorial tab).',
    );
    const popup = screen.getByTestId('status-bar').querySelector('.status-popup')!;
    expect(popup.getAttribute('title')).toContain('"quillbox --popup"');
  });

  it('on GNOME without the extension the status bar and the Tutorial say how to turn it on', async () => {
    const advice =
      'turn on the LumoTranslate helper extension (gnome-extensions enable quillbox@lumotranslate.com, or the Extensions app), then log out and back in';
    host.desktop = { ...host.desktop, summary: `${SUMMARY}; ${advice}`, advice };
    await mount();
    await w.engine.wiring.settled();
    await settle();
    expect(screen.getByTestId('status-notice')).toHaveTextContent('gnome-extensions enable quillbox@lumotranslate.com');
    fireEvent.click(screen.getByRole('tab', { name: /Tutorial/ }));
    await settle();
    const card = screen.getByTestId('desktop-advice');
    expect(card).toHaveTextContent('Turn on the LumoTranslate helper extension');
    expect(card).toHaveTextContent('then log out and back in.');
    const cards = [...document.querySelectorAll('.tutorial-card')];
    expect(cards.indexOf(card)).toBe(0);
    // The app installs and enables it, and says when it starts working.
    fireEvent.click(screen.getByRole('button', { name: 'Turn on the extension' }));
    await settle();
    expect(host.callsOf('app.turn_on_extension')).toHaveLength(1);
    expect(screen.getByTestId('extension-answer')).toHaveTextContent('loads a new extension after the next log-in');
  });

  it('the Tutorial shows the commands to bind first', async () => {
    await mount();
    fireEvent.click(screen.getByRole('tab', { name: /Tutorial/ }));
    await settle();
    const desktop = screen.getByTestId('desktop-shortcuts');
    expect(desktop).toHaveTextContent('This desktop lets no application take global shortcuts');
    const cards = [...document.querySelectorAll('.tutorial-card')];
    expect(cards.indexOf(desktop)).toBe(0);
  });
});
