import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { listen } from '../../host/bridge';
import { events } from '../../host/contract';
import type { FakeHost } from '../../testing/fakeHost';
import { advance, freshWorld, settle, type World } from '../../testing/world';
import PopupView, { type TranslationResult } from './PopupView';

let w: World;
let host: FakeHost;
const result: TranslationResult = {
  original: 'Halo\n\ndunia   indah',
  translated: 'Hello\n  beautiful\nworld',
  sourceLang: 'auto',
  targetLang: 'id',
};
const deliver = async (payload: TranslationResult) => {
  act(() => host.deliverEvent('translation-result', payload));
  await settle();
};
const header = () => screen.getByText(/→/).textContent;
const copyButton = () => screen.getByRole('button', { name: /Copy Result|Copied!/ });

beforeEach(() => {
  vi.useFakeTimers();
  w = freshWorld();
  host = w.fake;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('popup view', () => {
  it('waits, then shows no data after 3 s; a later result replaces it', async () => {
    render(<PopupView />);
    await settle();
    expect(screen.getByText('Loading...')).toBeInTheDocument();
    expect(header()).toBe('Auto → English');
    expect(copyButton()).toBeDisabled();
    await advance(2999);
    expect(screen.getByText('Loading...')).toBeInTheDocument();
    await advance(1);
    expect(screen.getByText('No translation data')).toBeInTheDocument();
    await advance(2000);
    await deliver(result);
    expect(screen.getByTestId('translated')).toBeInTheDocument();
    expect(header()).toBe('Auto-detect → Indonesian');
    expect(copyButton()).toBeEnabled();
  });

  it('asks for the last result once its listener is registered, and shows the answer', async () => {
    // stands in for the engine, which answers by re-sending its last result
    await listen(events.translationResultRequest, () =>
      host.deliverEvent('translation-result', { ...result, sourceLang: 'en', targetLang: 'xx' }),
    );
    render(<PopupView />);
    await settle();
    expect(host.callsOf('translation-result-request')).toHaveLength(1);
    // the wait ends at once; an unknown code is shown as itself
    expect(screen.queryByText('Loading...')).toBeNull();
    expect(header()).toBe('English → xx');
    expect(w.output.log).toHaveBeenCalledWith('[Popup] Received translation:', expect.objectContaining({ targetLang: 'xx' }));
  });

  it('copies the text with its line breaks, and confirms for 1.5 s from the first copy', async () => {
    render(<PopupView />);
    await settle();
    await deliver(result);
    const translated = screen.getByTestId('translated');
    expect(translated.textContent).toBe(result.translated);

    fireEvent.click(copyButton());
    await settle();
    expect(host.clipboard.text).toBe('Hello\n  beautiful\nworld');
    expect(screen.getByText('Copied!')).toBeInTheDocument();
    await advance(1000);
    fireEvent.click(copyButton());
    await settle();
    await advance(499);
    expect(screen.getByText('Copied!')).toBeInTheDocument();
    await advance(1);
    expect(screen.getByText('Copy Result')).toBeInTheDocument();
  });

  it('shows no confirmation when the clipboard write fails, and nothing to copy for an empty translation', async () => {
    host.handlers.set('clipboard.write_text', () => {
      throw new Error('no clipboard');
    });
    render(<PopupView />);
    await settle();
    await deliver(result);
    fireEvent.click(copyButton());
    await settle();
    expect(screen.queryByText('Copied!')).toBeNull();

    await deliver({ ...result, translated: '' });
    fireEvent.click(copyButton());
    await settle();
    expect(host.callsOf('clipboard.write_text')).toHaveLength(1);
  });

  it('says why a translation meant to be pasted is shown here, and only for that result', async () => {
    render(<PopupView />);
    await settle();
    const warning = 'Not pasted: the window of Mousepad the text came from is closed. The translation is on the clipboard.';
    await deliver({ ...result, warning });
    expect(screen.getByTestId('warning').textContent).toBe(warning);
    await deliver(result);
    expect(screen.queryByTestId('warning')).toBeNull();
  });

  it('Close hides the popup and keeps the result', async () => {
    render(<PopupView />);
    await settle();
    await deliver(result);
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    await settle();
    expect(host.commandNames()).toEqual(['hide_popup']);
    expect(screen.getByTestId('translated')).toBeInTheDocument();
  });

  it('Escape hides the popup like Close; other keys do not', async () => {
    render(<PopupView />);
    await settle();
    await deliver(result);
    fireEvent.keyDown(window, { key: 'a', code: 'KeyA' });
    fireEvent.keyDown(window, { key: 'Escape', code: 'Escape' });
    await settle();
    expect(host.commandNames()).toEqual(['hide_popup']);
    expect(screen.getByTestId('translated')).toBeInTheDocument();
  });
});

describe('streamed answers', () => {
  it('shows the text as it arrives, then the whole; a cut answer is marked incomplete and copied as it is', async () => {
    render(<PopupView />);
    await settle();
    const translated = () => screen.getByTestId('translated');
    await deliver({ ...result, translated: 'Hel', state: 'streaming' });
    expect(translated().textContent).toBe('Hel');
    expect(translated().dataset.state).toBe('streaming');
    await deliver({ ...result, translated: 'Hello wor', state: 'streaming' });
    expect(translated().textContent).toBe('Hello wor');
    await deliver(result);
    expect(translated().dataset.state).toBe('complete');
    expect(screen.queryByText(/Incomplete/)).toBeNull();

    await deliver({ ...result, translated: 'Hello be', state: 'incomplete' });
    expect(translated().dataset.state).toBe('incomplete');
    expect(screen.getByRole('status').textContent).toBe('Incomplete: the answer stopped before the end.');
    fireEvent.click(copyButton());
    await settle();
    expect(host.clipboard.text).toBe('Hello be');
  });
});
