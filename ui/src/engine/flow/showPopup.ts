// Popup mode's end of a flow: the answer streamed into the popup as it
// arrives, the whole answer shown, or what came of a stopped one kept there.
import { commands, events, type TranslationResult } from '../../host/contract';
import { messageOf, warn } from '../log';
import { IncompleteAnswer, type TranslationReply } from '../translate';
import { type FlowContext, type PopupFeed, POPUP_WAIT_MS, wait } from './context';

/** The popup of one flow, fed with the text so far while a streamed answer arrives. */
export function openPopupFeed(flow: FlowContext, original: string): PopupFeed {
  const { host } = flow.deps;
  const { memory } = flow;
  let showing: Promise<unknown> | null = null;
  let sending: Promise<void> | null = null;
  let waiting: string | null = null;
  let latest = '';
  const payload = (translated: string, state: TranslationResult['state'] = 'streaming'): TranslationResult => ({
    original,
    translated,
    sourceLang: flow.readLanguage ?? flow.settings.sourceLang,
    targetLang: flow.settings.targetLang,
    state,
  });
  const show = () =>
    (showing ??= host.invoke(commands.showPopup).catch((e) => warn(`${flow.tag} Could not show the popup:`, messageOf(e))));
  const pump = async () => {
    await show();
    while (waiting !== null) {
      const text = waiting;
      waiting = null;
      // A popup page that is still loading asks for this once it listens.
      memory.lastResult = payload(text);
      await host.emit(events.translationResult, memory.lastResult).catch(() => undefined);
    }
    sending = null;
  };
  return {
    payload,
    shown: () => showing !== null,
    latest: () => latest,
    update(soFar) {
      latest = soFar.trimStart();
      waiting = latest;
      sending ??= pump();
    },
    async close(result) {
      waiting = null;
      await sending;
      await show();
      memory.lastResult = result;
      await host.emit(events.translationResult, result);
    },
  };
}

/** Shows the result in the popup; the translation stays on the clipboard. */
export async function showPopupResult(flow: FlowContext, text: string, reply: TranslationReply): Promise<void> {
  const { host } = flow.deps;
  flow.setStatus('done');
  const result: TranslationResult = {
    original: text,
    translated: reply.translatedText,
    sourceLang: reply.detectedLang ?? flow.readLanguage ?? flow.settings.sourceLang,
    targetLang: flow.settings.targetLang,
  };
  if (flow.feed?.shown()) {
    // Streamed: the popup is up and listening; the whole text replaces the text so far.
    await flow.feed.close(result);
    return;
  }
  await host.invoke(commands.showPopup);
  await wait(POPUP_WAIT_MS);
  flow.memory.lastResult = result;
  await host.emit(events.translationResult, result);
}

/** A streamed answer that stopped or was cancelled stays in the popup, marked incomplete. */
export async function keepIncompleteInPopup(flow: FlowContext, error: unknown): Promise<void> {
  const feed = flow.feed;
  if (!feed || !flow.current()) return;
  const partial = error instanceof IncompleteAnswer ? error.partial.trim() : feed.shown() ? feed.latest().trim() : '';
  if (partial === '') return;
  try {
    await feed.close(feed.payload(partial, 'incomplete'));
  } catch (e) {
    warn(`${flow.tag} Could not show the incomplete answer:`, messageOf(e));
  }
}
