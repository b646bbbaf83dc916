// Translate Screen Area: the host reads the area the user drags over; its
// text goes through the popup flow. Nothing is sent for an empty area or a
// cancel; a missing language pack is said as the host words it; the popup's
// edited original is translated again.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HostError } from '../../host/bridge';
import type { TranslationResult } from '../../host/contract';
import { chatAnswer, freshWorld, type World } from '../../testing/world';

let w: World;
beforeEach(() => {
  w = freshWorld({ platform: 'linux' });
  vi.useFakeTimers({ now: 0 });
  w.state().setProvider('openai');
  w.state().setApiKey('sk-test');
  w.fake.http = (req) => chatAnswer(`FR: ${JSON.parse(req.body ?? '{}').messages.at(-1).content}`);
});
afterEach(() => {
  vi.useRealTimers();
});

const reading = (text: string, language = 'de') => ({ text, language, packs: 'eng+deu', scale: 2, cutShort: false });
const requests = () =>
  [...w.fake.callsOf('http.request'), ...w.fake.callsOf('http.stream')].filter((c) => String(c.args.url).endsWith('/chat/completions'));
const sentText = () => JSON.parse(String(requests()[0].args.body)).messages.at(-1).content as string;
const popupResults = () =>
  w.fake.callsOf('translation-result').map((c) => (c.args as { payload: TranslationResult }).payload).filter((r) => r.state !== 'streaming');

async function run(flow: Promise<void>) {
  await vi.advanceTimersByTimeAsync(2000);
  await flow;
}

describe('screen area', () => {
  it('reads the area with the source language, then shows its translation in the popup; loading only after the read', async () => {
    w.state().setSourceLang('auto');
    w.fake.screenArea = reading('Guten Abend\nbis morgen');
    await run(w.engine.pipeline.translateScreenArea());

    expect(w.fake.callsOf('screen.read_area')[0].args).toEqual({ sourceLang: 'auto' });
    expect(sentText()).toContain('Guten Abend\nbis morgen');
    expect(popupResults().at(-1)).toMatchObject({ original: 'Guten Abend\nbis morgen', sourceLang: 'de', targetLang: 'en' });
    expect(popupResults().at(-1)!.warning).toBeUndefined();
    const names = w.fake.calls.map((c) => c.name);
    // The screen is captured at the press: no loading window in the picture.
    expect(names.indexOf('show_loading')).toBeGreaterThan(names.indexOf('screen.read_area'));
    expect(names).not.toContain('simulate_copy');
    expect(w.lines()).toContain('[Translate] Read with eng+deu (scale 2): Guten Abend\nbis morgen');
    expect(w.lines()).toContain('[Translate] SUCCESS!');
  });

  it('a reading stopped at its time bound is translated, and the popup says the text may be incomplete', async () => {
    w.fake.screenArea = { ...reading('Guten Abend'), cutShort: true };
    await run(w.engine.pipeline.translateScreenArea());
    expect(sentText()).toContain('Guten Abend');
    expect(popupResults().at(-1)).toMatchObject({
      original: 'Guten Abend',
      warning: 'Reading the area stopped at its time bound: the text may be incomplete. Drag over a smaller area to read all of it.',
    });
    expect(w.lines()).toContain('[Translate] Read with eng+deu (scale 2, stopped at the time bound): Guten Abend');
  });

  it('a named source language is kept for the popup', async () => {
    w.state().setSourceLang('ru');
    w.fake.screenArea = reading('Добрый вечер', 'ru');
    await run(w.engine.pipeline.translateScreenArea());
    expect(w.fake.callsOf('screen.read_area')[0].args).toEqual({ sourceLang: 'ru' });
    expect(popupResults().at(-1)).toMatchObject({ original: 'Добрый вечер', sourceLang: 'ru' });
  });

  it.each([
    { what: 'an area without text', answer: reading('  \n '), error: 'No text found in the area', cancelled: false },
    { what: 'Escape in the overlay', answer: new HostError('Cancelled', 'cancelled'), error: 'Cancelled', cancelled: true },
    {
      what: 'a missing language pack',
      answer: new HostError('French text cannot be read: its language pack is not installed. Install the package tesseract-ocr-fra (sudo apt install tesseract-ocr-fra).'),
      error: 'French text cannot be read: its language pack is not installed. Install the package tesseract-ocr-fra (sudo apt install tesseract-ocr-fra).',
      cancelled: false,
    },
  ])('$what sends nothing and shows no popup', async ({ answer, error, cancelled }) => {
    w.fake.screenArea = answer;
    await run(w.engine.pipeline.translateScreenArea());
    expect(requests()).toEqual([]);
    expect(w.fake.callsOf('show_popup')).toEqual([]);
    expect(w.fake.callsOf('show_loading')).toEqual([]);
    expect(w.state().isTranslating).toBe(false);
    expect(w.lines()).toContain(cancelled ? '[Translate] Cancelled by user' : `[Translate] ERROR: ${error}`);
  });

  it('the shortcut and the command line start it; the popup sends its edited original back for a new request', async () => {
    w.fake.screenArea = reading('Gutn Abend');
    const stop = w.engine.wiring.start();
    await w.engine.settings.whenLoaded();
    await w.engine.wiring.settled();
    w.fake.pressShortcut('Control+Alt+O');
    await vi.advanceTimersByTimeAsync(3000);
    expect(w.fake.callsOf('screen.read_area')).toHaveLength(1);
    expect(sentText()).toContain('Gutn Abend');

    w.fake.deliverEvent('run-flow', { flow: 'screen-area' });
    await vi.advanceTimersByTimeAsync(3000);
    expect(w.fake.callsOf('screen.read_area')).toHaveLength(2);

    w.fake.deliverEvent('popup-retranslate', { text: 'Guten Abend' });
    await vi.advanceTimersByTimeAsync(3000);
    expect(w.fake.callsOf('screen.read_area')).toHaveLength(2);
    expect(JSON.parse(String(requests().at(-1)!.args.body)).messages.at(-1).content).toContain('Guten Abend');
    expect(popupResults().at(-1)).toMatchObject({ original: 'Guten Abend', translated: expect.stringContaining('FR: ') });
    stop();
    await w.engine.wiring.settled();
  });

  it('is a built-in action: kept in the history under its name, run again on the kept text, and asked for by name', async () => {
    w.fake.screenArea = reading('Guten Abend');
    await run(w.engine.pipeline.translateScreenArea());
    expect(w.fake.history.entries.at(-1)).toMatchObject({ action: 'Translate Screen Area', original: 'Guten Abend' });

    // Run again from the history: the kept text goes to the popup, the screen is not read again.
    await run(w.engine.pipeline.runAgain('Translate Screen Area', 'Gute Nacht'));
    expect(w.fake.callsOf('screen.read_area')).toHaveLength(1);
    expect(popupResults().at(-1)).toMatchObject({ original: 'Gute Nacht' });

    const stop = w.engine.wiring.start();
    await w.engine.settings.whenLoaded();
    await w.engine.wiring.settled();
    w.fake.deliverEvent('run-flow', { flow: 'action', name: 'translate screen area' });
    await vi.advanceTimersByTimeAsync(3000);
    expect(w.fake.callsOf('screen.read_area')).toHaveLength(2);
    stop();
    await w.engine.wiring.settled();
  });
});
