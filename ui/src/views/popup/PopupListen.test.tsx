// The popup's speaker buttons and its editable original.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { HostError } from '../../host/bridge';
import type { FakeHost } from '../../testing/fakeHost';
import { freshWorld, settle } from '../../testing/world';
import PopupView, { type TranslationResult } from './PopupView';

let host: FakeHost;
const result: TranslationResult = { original: 'Guten Abend', translated: 'Good evening', sourceLang: 'de', targetLang: 'en' };
const deliver = async (payload: TranslationResult) => {
  act(() => host.deliverEvent('translation-result', payload));
  await settle();
};
const speaker = (which: 'original' | 'translated') => screen.getByTestId(`speak-${which}`);

beforeEach(() => {
  vi.useFakeTimers();
  host = freshWorld().fake;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('popup listen', () => {
  it('reads each text in its language; a second press, the other button or Close stops it', async () => {
    render(<PopupView />);
    await deliver(result);
    fireEvent.click(speaker('original'));
    await settle();
    expect(host.speech.spoken).toEqual([{ text: 'Guten Abend', language: 'de' }]);
    expect(speaker('original')).toHaveAttribute('aria-pressed', 'true');
    expect(speaker('original')).toHaveAttribute('title', 'Stop reading');

    fireEvent.click(speaker('original'));
    await settle();
    expect(host.callsOf('speech.stop')).toHaveLength(1);
    expect(host.speech.speaking).toBe(false);
    expect(speaker('original')).toHaveAttribute('aria-pressed', 'false');

    fireEvent.click(speaker('original'));
    await settle();
    fireEvent.click(speaker('translated'));
    await settle();
    expect(host.speech.spoken.at(-1)).toEqual({ text: 'Good evening', language: 'en' });
    expect(speaker('original')).toHaveAttribute('aria-pressed', 'false');
    expect(speaker('translated')).toHaveAttribute('aria-pressed', 'true');

    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    await settle();
    expect(host.speech.speaking).toBe(false);
    expect(host.callsOf('hide_popup')).toHaveLength(1);
  });

  it('the button comes back when the reading ends by itself', async () => {
    host.speech.endsAtOnce = true;
    render(<PopupView />);
    await deliver(result);
    fireEvent.click(speaker('translated'));
    await settle();
    expect(host.speech.spoken).toHaveLength(1);
    expect(speaker('translated')).toHaveAttribute('aria-pressed', 'false');
  });

  it.each([
    { what: 'no engine', answer: { available: false, engine: '', reason: 'No speech engine: install speech-dispatcher or espeak-ng' } },
    { what: 'a host without speech', answer: new HostError('Unknown service route: speech.status') },
  ])('with $what the buttons are disabled and their tooltip says why', async ({ answer }) => {
    host.handlers.set('speech.status', () => {
      if (answer instanceof HostError) throw answer;
      return answer;
    });
    render(<PopupView />);
    await deliver(result);
    for (const which of ['original', 'translated'] as const) {
      expect(speaker(which)).toBeDisabled();
      expect(speaker(which).title).toBe(answer instanceof HostError ? answer.message : answer.reason);
    }
  });

  it('the original can be edited and translated again; a new result brings its own original', async () => {
    render(<PopupView />);
    await deliver({ ...result, original: 'Gutn Abend' });
    const original = screen.getByTestId('original') as HTMLTextAreaElement;
    expect(original.value).toBe('Gutn Abend');
    expect(screen.queryByTestId('retranslate')).toBeNull();

    fireEvent.change(original, { target: { value: 'Guten Abend' } });
    // The speaker reads the text as it stands.
    fireEvent.click(speaker('original'));
    await settle();
    expect(host.speech.spoken.at(-1)).toEqual({ text: 'Guten Abend', language: 'de' });
    fireEvent.click(screen.getByTestId('retranslate'));
    await settle();
    expect(host.callsOf('popup-retranslate').map((c) => c.args)).toEqual([{ payload: { text: 'Guten Abend' } }]);

    await deliver(result);
    await deliver({ ...result, original: 'Schönen Tag' });
    expect((screen.getByTestId('original') as HTMLTextAreaElement).value).toBe('Schönen Tag');
    expect(screen.queryByTestId('retranslate')).toBeNull();
  });
});
