import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, within } from '@testing-library/react';
import { HostError } from '../../host/transport';
import { MAX_USER_ACTIONS, type UserAction } from '../../engine/actions';
import type { HistoryEntry } from '../../host/contract';
import { advance, freshWorld, settle, settleUntil, type World } from '../../testing/world';
import SettingsWindow from './SettingsWindow';

let w: World;
/** Host answers, then the tab's search 150 ms after the change that asked for it. */
const later = async () => {
  await advance(10);
  await advance(1000);
};
beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  w.stopPage();
  cleanup();
  vi.useRealTimers();
});

async function openTab(name: 'Actions' | 'History', prepare?: (world: World) => void) {
  w = freshWorld({ platform: 'linux' });
  prepare?.(w);
  w.renderPage(<SettingsWindow />);
  await settle();
  fireEvent.click(screen.getByRole('tab', { name }));
  // the tab comes in a chunk of its own
  await settleUntil(() => screen.getByTestId('content').childElementCount > 0);
  await later();
}

describe('Actions tab', () => {
  it('lists the four built-in actions first, then the four ready-made actions, off, with their desktop commands', async () => {
    await openTab('Actions');
    expect(screen.getByTestId('actions-count').textContent).toBe('8 of 31 actions');
    expect(within(screen.getByTestId('action-translate')).getByText('built in')).toBeTruthy();
    const area = screen.getByTestId('action-screen-area');
    expect(within(area).getByText('Translate Screen Area')).toBeTruthy();
    expect(within(area).getByText('quillbox --screen-area')).toBeTruthy();
    const explain = screen.getByTestId('action-explain');
    expect(within(explain).getByText("quillbox --action Explain")).toBeTruthy();
    expect(within(explain).getByRole('checkbox', { name: 'Explain' })).toHaveProperty('checked', false);
    expect(within(screen.getByTestId('action-make-formal')).getByText("quillbox --action 'Make it formal'")).toBeTruthy();
  });

  it('checks a prompt before saving it: {text} is required, an unknown placeholder is named', async () => {
    await openTab('Actions');
    fireEvent.click(screen.getByRole('button', { name: 'Add action' }));
    const editor = screen.getByTestId('action-editor');
    fireEvent.change(within(editor).getByLabelText('Name'), { target: { value: 'Pirate' } });
    const prompt = within(editor).getByLabelText('Prompt');
    const save = () => fireEvent.click(within(editor).getByRole('button', { name: 'Save' }));

    fireEvent.change(prompt, { target: { value: 'Talk like a pirate in {tone}: {text}' } });
    save();
    expect(screen.getByTestId('action-problem').textContent).toBe(
      'Unknown placeholder {tone}: use {text}, {source_language} or {target_language}',
    );
    fireEvent.change(prompt, { target: { value: 'Talk like a pirate' } });
    save();
    expect(screen.getByTestId('action-problem').textContent).toBe('The prompt must use {text}, where the selected text goes');
    expect(w.state().actions).toHaveLength(4);

    fireEvent.change(prompt, { target: { value: 'Talk like a pirate: {text}' } });
    fireEvent.change(within(editor).getByLabelText('Output'), { target: { value: 'clipboard' } });
    save();
    expect(screen.queryByTestId('action-editor')).toBeNull();
    expect(w.state().actions.at(-1)).toMatchObject({ name: 'Pirate', prompt: 'Talk like a pirate: {text}', output: 'clipboard', enabled: true });
  });

  it('refuses a name another action has, and a shortcut another action holds', async () => {
    await openTab('Actions');
    fireEvent.click(within(screen.getByTestId('action-explain')).getByRole('button', { name: 'Edit' }));
    const editor = screen.getByTestId('action-editor');
    fireEvent.change(within(editor).getByLabelText('Name'), { target: { value: 'make it FORMAL' } });
    fireEvent.click(within(editor).getByRole('button', { name: 'Save' }));
    expect(screen.getByTestId('action-problem').textContent).toBe('Another action is called "make it FORMAL"');

    fireEvent.click(within(editor).getByRole('button', { name: 'Record' }));
    // Ctrl+Alt+Y is Translate & Replace's on Linux.
    fireEvent.keyDown(window, { key: 'Control', code: 'ControlLeft', ctrlKey: true });
    fireEvent.keyDown(window, { key: 'Alt', code: 'AltLeft', ctrlKey: true, altKey: true });
    fireEvent.keyDown(window, { key: 'y', code: 'KeyY', ctrlKey: true, altKey: true });
    fireEvent.keyUp(window, { key: 'y', code: 'KeyY', ctrlKey: true, altKey: true });
    expect(within(editor).getByText('Already used by Translate & Replace')).toBeTruthy();
  });

  it(`stops adding at 27 actions of the user's`, async () => {
    const many: UserAction[] = Array.from({ length: MAX_USER_ACTIONS }, (_, i) => ({
      id: `n${i}`,
      name: `N${i}`,
      prompt: '{text}',
      output: 'replace',
      provider: '',
      model: '',
      shortcut: '',
      enabled: false,
    }));
    await openTab('Actions', (world) => world.fake.storeFiles.set('settings.json', { settings: { actions: many } }));
    expect(screen.getByTestId('actions-count').textContent).toBe('31 of 31 actions');
    expect(screen.getByRole('button', { name: 'Add action' })).toHaveProperty('disabled', true);
    expect(screen.getByText('At most 31 actions: delete one to add another.')).toBeTruthy();
  });
});

describe('History tab', () => {
  const entry = (id: number, original: string, result: string): HistoryEntry => ({
    id,
    original,
    result,
    action: 'Translate & Popup',
    sourceLang: 'de',
    targetLang: 'en',
    provider: 'openai',
    model: 'gpt-4o-mini',
    app: 'gedit',
    terminal: false,
    createdAt: id * 1000,
    durationMs: 800,
  });
  const fill = (world: World) => {
    world.fake.history.entries = [entry(1, 'Guten Morgen', 'Good morning'), entry(2, 'Danke schön', 'Thank you')];
  };

  it('lists newest first; copies either text; deletes one; clears all after asking', async () => {
    await openTab('History', fill);
    const rows = () => screen.queryAllByTestId('history-entry');
    expect(rows().map((r) => r.querySelector('.history-text')?.textContent)).toEqual(['Danke schön', 'Guten Morgen']);

    fireEvent.click(within(rows()[0]).getByRole('button', { name: 'Copy result' }));
    await advance(0);
    expect(w.fake.clipboard.text).toBe('Thank you');
    fireEvent.click(within(rows()[1]).getByRole('button', { name: 'Copy original' }));
    await advance(0);
    expect(w.fake.clipboard.text).toBe('Guten Morgen');

    fireEvent.click(within(rows()[0]).getByRole('button', { name: 'Delete' }));
    await later();
    expect(rows()).toHaveLength(1);

    fireEvent.click(screen.getByRole('button', { name: 'Clear all' }));
    expect(w.fake.history.entries).toHaveLength(1); // asks first
    fireEvent.click(screen.getByRole('button', { name: /^Clear all 1 entries/ }));
    await later();
    expect(rows()).toHaveLength(0);
    expect(screen.getByTestId('history-empty').textContent).toBe('No entries yet.');
  });

  it('a search the host cannot run is a line above the list, never an error page', async () => {
    await openTab('History', (world) => {
      fill(world);
      world.fake.handlers.set('history.search', (a) => {
        if (a.query) throw new HostError('The search could not be run: fts5: syntax error near "("');
        return { entries: world.fake.history.entries, total: 2 };
      });
    });
    fireEvent.change(screen.getByLabelText('Search the history'), { target: { value: 'NEAR(' } });
    await later();
    expect(screen.getByTestId('history-problem').textContent).toBe(
      'The history could not be searched: The search could not be run: fts5: syntax error near "("',
    );
    expect(screen.getByRole('tab', { name: 'History' })).toBeTruthy();
  });

  it('runs an entry again through its action, into the popup', async () => {
    await openTab('History', fill);
    w.state().setProvider('openai');
    w.state().setApiKey('sk-test');
    w.fake.http = () => ({ status: 200, headers: {}, body: JSON.stringify({ choices: [{ message: { content: 'Thanks a lot' } }] }) });
    fireEvent.click(within(screen.getAllByTestId('history-entry')[0]).getByRole('button', { name: 'Run again' }));
    await advance(3000);
    expect(w.fake.callsOf('simulate_copy')).toHaveLength(0);
    expect(w.fake.callsOf('show_popup')).toHaveLength(1);
    expect(w.fake.callsOf('translation-result').at(-1)?.args.payload).toMatchObject({ original: 'Danke schön', translated: 'Thanks a lot' });
  });

  it('says where the history is kept, and when it is not being kept', async () => {
    await openTab('History', (world) => {
      world.fake.history.status = { path: '/home/u/.local/share/com.lumotranslate.app/history.db', kept: false, reason: 'the disk is full', setAside: '' };
    });
    expect(screen.getByText('Kept on this computer in /home/u/.local/share/com.lumotranslate.app/history.db')).toBeTruthy();
    expect(screen.getByTestId('history-not-kept').textContent).toBe('History is not being kept: the disk is full');
    fireEvent.click(screen.getByRole('button', { name: 'Pause for an hour' }));
    expect(w.state().historyPausedUntil).toBeGreaterThan(Date.now() + 59 * 60 * 1000);
    expect(screen.getByRole('button', { name: 'Resume' })).toBeTruthy();
  });
});
