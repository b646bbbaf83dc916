import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { freshWorld, settle, settleUntil, type World } from '../../testing/world';
import SettingsWindow from './SettingsWindow';

async function openTab(name: string) {
  w.renderPage(<SettingsWindow />);
  await settle();
  fireEvent.click(screen.getByRole('tab', { name }));
  // the tab comes in a chunk of its own
  await settleUntil(() => screen.getByTestId('content').childElementCount > 0);
}

let w: World;
beforeEach(() => {
  vi.useFakeTimers();
  w = freshWorld();
});
afterEach(() => {
  w.stopPage();
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('Feedback tab', () => {
  it.each([
    ['Sound Feedback', 'soundEnabled', '[Settings] Sound:'],
    ['Loading Indicator', 'loadingEnabled', '[Settings] Loading:'],
  ] as const)('a click on the %s row toggles its switch and logs it', async (title, field, line) => {
    await openTab('Feedback');
    fireEvent.click(screen.getByText(title));
    expect(w.state()[field]).toBe(false);
    expect(w.output.log).toHaveBeenCalledWith(line, false);
    fireEvent.click(screen.getByRole('checkbox', { name: title }));
    expect(w.state()[field]).toBe(true);
  });
});

describe('Tutorial tab', () => {
  it('shows the current accelerators and the enhance entry only while enabled', async () => {
    await openTab('Tutorial');
    const chips = () => screen.getAllByTestId('tutorial-entry').map((e) => e.querySelector('.entry-chip')!.textContent);
    expect(chips()).toEqual(['⌘ ⌥ T', '⌘ ⌥ P']);
    act(() => {
      w.state().setEnhanceEnabled(true);
      w.state().setShortcut('Control+Shift+K');
    });
    expect(chips()).toEqual(['⌃ ⇧ K', '⌘ ⌥ P', '⌘ ⌥ E']);
    expect(screen.getByText('Enhance & Replace')).toBeInTheDocument();
  });
});

describe('on Linux', () => {
  beforeEach(() => {
    cleanup();
    w = freshWorld({ platform: 'linux' });
  });

  it('the Tutorial names Linux terminals, asks for no permission and tells how to bind the actions in the desktop', async () => {
    await openTab('Tutorial');
    const text = screen.getByTestId('content').textContent!;
    expect(text).not.toMatch(/Accessibility|System Settings for keyboard|iTerm/);
    for (const terminal of ['xterm', 'GNOME Terminal', 'Konsole', 'Xfce Terminal', 'Tilix', 'Alacritty', 'kitty', 'WezTerm', 'foot']) {
      expect(text).toContain(terminal);
    }
    const desktop = screen.getByTestId('desktop-shortcuts');
    for (const command of ['quillbox --translate', 'quillbox --popup', 'quillbox --enhance', 'quillbox --screen-area']) {
      expect(desktop).toHaveTextContent(command);
    }
    expect(desktop).toHaveTextContent('GNOME: Settings › Keyboard');
    expect(desktop).toHaveTextContent('KDE Plasma: System Settings › Shortcuts');
    expect(desktop).toHaveTextContent('bindsym');
    const chips = screen.getAllByTestId('tutorial-entry').map((e) => e.querySelector('.entry-chip')!.textContent);
    expect(chips).toEqual(['Ctrl+Alt+Y', 'Ctrl+Alt+P']);
  });

  it('the Feedback tab describes the desktop\'s sounds and Esc', async () => {
    await openTab('Feedback');
    expect(screen.getByText(/desktop's sound theme/)).toBeInTheDocument();
    expect(screen.getByText(/Esc cancels/)).toBeInTheDocument();
  });

  it('the Mac keeps its texts', async () => {
    cleanup();
    w = freshWorld({ platform: 'mac' });
    await openTab('Tutorial');
    expect(screen.getByText(/Grant Accessibility permission/)).toBeInTheDocument();
    expect(screen.queryByTestId('desktop-shortcuts')).toBeNull();
  });
});
