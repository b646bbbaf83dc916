import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import type { FakeHost } from '../../testing/fakeHost';
import { advance, freshWorld, settle, type World } from '../../testing/world';
import { ToastArea } from '../toasts';
import { attachConsole, useConsoleLines } from './consoleLog';
import { CONSOLE_BATCH_MS, CONSOLE_FLOW_HOLD_MS, ConsolePane } from './ConsolePane';

let w: World;
let host: FakeHost;
const lines = () => useConsoleLines.getState().lines;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2026, 11, 14, 9, 5, 3));
  w = freshWorld();
  host = w.fake;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** A console whose methods are spies; `spies` keeps them after the pane wraps them. */
function fakeConsole() {
  const spies = { log: vi.fn(), warn: vi.fn(), error: vi.fn() };
  return { target: { ...spies }, spies };
}

describe('console capture', () => {
  it('passes every call on unchanged and adds formatted lines while attached', () => {
    const { target, spies } = fakeConsole();
    const detach = attachConsole(target);
    const record = { a: 1, b: [true, null] };
    target.log('[Settings] Provider:', 'openai');
    target.warn('[Translate] Slow', 3, record);
    target.error('[API Test] Invalid:', new Error('401 Unauthorized'));
    target.log(null);
    expect(spies.warn).toHaveBeenCalledWith('[Translate] Slow', 3, record);
    expect(spies.error).toHaveBeenCalledTimes(1);
    expect(lines()).toEqual([
      '09:05:03 [LOG] [Settings] Provider: openai',
      '09:05:03 [WARN] [Translate] Slow 3 {"a":1,"b":[true,null]}',
      '09:05:03 [ERR] [API Test] Invalid: 401 Unauthorized',
      '09:05:03 [LOG] null',
    ]);
    detach();
    target.log('after');
    expect(spies.log).toHaveBeenLastCalledWith('after');
    expect(target.log).toBe(spies.log);
    expect(lines()).toHaveLength(4);
  });

  it('uses the 24-hour clock with two digits each', () => {
    vi.setSystemTime(new Date(2026, 11, 14, 21, 30, 0));
    useConsoleLines.getState().add('log', ['x']);
    expect(lines()[0]).toBe('21:30:00 [LOG] x');
  });

  it('keeps the 10th to the 60th of 60 calls', () => {
    for (let i = 1; i <= 60; i++) useConsoleLines.getState().add('log', [`call ${i}`]);
    expect(lines()).toHaveLength(51);
    expect(lines()[0]).toMatch(/ call 10$/);
    expect(lines()[50]).toMatch(/ call 60$/);
  });

  it.each([
    '[Shortcut] Attempting to register: CommandOrControl+Alt+T',
    '[AutoSave] Settings saved',
    '[Settings] Loading settings from storage...',
    '[Settings] Loaded: {}',
    '[Settings] Saving settings:',
    'Ready | main',
    'Unable to register hotkey',
  ])('suppresses %s', (text) => {
    const { target, spies } = fakeConsole();
    const detach = attachConsole(target);
    target.log(text);
    detach();
    expect(spies.log).toHaveBeenCalledWith(text);
    expect(lines()).toEqual([]);
  });

  it('suppresses on the joined message, with exact case', () => {
    useConsoleLines.getState().add('log', ['[Settings]', 'Loaded:', 1]);
    useConsoleLines.getState().add('log', ['[shortcut] lower case is kept']);
    expect(lines()).toEqual(['09:05:03 [LOG] [shortcut] lower case is kept']);
  });
});

describe('console pane', () => {
  it('colours lines by content', async () => {
    w.render(<ConsolePane />);
    act(() => {
      const add = useConsoleLines.getState().add;
      add('error', ['[Translate] Failed']);
      add('warn', ['[Enhance] slow']);
      add('log', ['[Enhance] Done']);
      add('log', ['[Translate] Done']);
    });
    await advance(CONSOLE_BATCH_MS);
    const colour = (text: string) => (screen.getByText(new RegExp(text.replace(/[[\]]/g, '\\$&'))) as HTMLElement).style.color;
    expect(colour('[Translate] Failed')).toBe('rgb(248, 113, 113)');
    expect(colour('[Enhance] slow')).toBe('rgb(250, 204, 21)');
    expect(colour('[Enhance] Done')).toBe('rgb(192, 132, 252)');
    expect(colour('[Translate] Done')).toBe('rgb(74, 222, 128)');
  });

  it('Clear then Copy puts an empty text on the clipboard and still says "Copied!"', async () => {
    w.render(
      <>
        <ConsolePane />
        <ToastArea />
      </>,
    );
    act(() => useConsoleLines.getState().add('log', ['one']));
    act(() => useConsoleLines.getState().add('log', ['two']));
    fireEvent.click(screen.getByTitle('Copy'));
    await settle();
    expect(host.clipboard.text).toBe('09:05:03 [LOG] one\n09:05:03 [LOG] two');

    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect(screen.getByText('Waiting for events...')).toBeInTheDocument();
    host.clipboard.text = 'stale';
    fireEvent.click(screen.getByTitle('Copy'));
    await settle();
    expect(host.clipboard.text).toBe('');
    expect(screen.getAllByText('Copied!')).toHaveLength(2);
    await advance(0);
  });

  it('still confirms the copy when the clipboard write fails', async () => {
    host.handlers.set('clipboard.write_text', () => {
      throw new Error('no clipboard');
    });
    w.render(
      <>
        <ConsolePane />
        <ToastArea />
      </>,
    );
    fireEvent.click(screen.getByTitle('Copy'));
    await settle();
    expect(screen.getByText('Copied!')).toBeInTheDocument();
  });

  it('draws lines that arrive close together at once, and a clear immediately', async () => {
    w.render(<ConsolePane />);
    act(() => useConsoleLines.getState().add('log', ['[Translate] Starting']));
    await advance(CONSOLE_BATCH_MS - 10);
    act(() => useConsoleLines.getState().add('log', ['[Translate] Copying']));
    expect(screen.getByText('Waiting for events...')).toBeInTheDocument();
    await advance(10);
    expect(screen.getAllByText(/\[Translate\]/)).toHaveLength(2);
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect(screen.getByText('Waiting for events...')).toBeInTheDocument();
  });

  it.each([
    { ending: 'done', after: 700 },
    { ending: 'idle', after: 300 },
    { ending: null, after: CONSOLE_FLOW_HOLD_MS },
  ] as const)('holds new lines while a flow step runs, until it ends ($ending) or for at most the hold time', async ({ ending, after }) => {
    w.render(<ConsolePane />);
    act(() => {
      w.state().setTranslationStatus('copying');
      useConsoleLines.getState().add('log', ['[Translate] Step 1: Simulate copy...']);
    });
    await advance(CONSOLE_BATCH_MS);
    act(() => {
      w.state().setTranslationStatus('translating');
      useConsoleLines.getState().add('log', ['[Translate] Step 3: API call...']);
    });
    await advance(after - 1);
    expect(screen.getByText('Waiting for events...')).toBeInTheDocument();
    if (ending) act(() => w.state().setTranslationStatus(ending));
    else await advance(1);
    expect(screen.getAllByText(/\[Translate\]/)).toHaveLength(2);
    act(() => w.state().reset());
  });

  it('scrolls to the newest line after every change', async () => {
    const scrollTo = vi.fn();
    Element.prototype.scrollTo = scrollTo as unknown as typeof Element.prototype.scrollTo;
    w.render(<ConsolePane />);
    scrollTo.mockClear();
    act(() => useConsoleLines.getState().add('log', ['new']));
    await advance(CONSOLE_BATCH_MS);
    expect(scrollTo).toHaveBeenCalledWith(expect.objectContaining({ behavior: 'smooth' }));
    delete (Element.prototype as Partial<Element>).scrollTo;
  });
});
