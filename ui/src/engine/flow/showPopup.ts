// Popup mode's end of a flow: the answer streamed into the popup as it
// arrives, the whole answer shown, or what came of a stopped one kept there.
import { commands, events, type TranslationResult } from '../../host/contract';
import { messageOf, warn } from '../log';
import { IncompleteAnswer, type TranslationReply } from '../translate';
import { type FlowContext, type PopupFeed, POPUP_WAIT_MS, wait } from './context';

/**
 * Sends the result to the popup's page, then shows the window once the page
 * says it holds that result (or after POPUP_WAIT_MS): its first frame is
 * this flow's, never the one it showed when it was last hidden.
 */
async function sendThenShow(flow: FlowContext, result: TranslationResult): Promise<void> {
  const { host } = flow.deps;
  let taken = (): void => undefined;
  const rendered = new Promise<void>((resolve) => (taken = resolve));
  const stop = await host.listen(events.popupRendered, ({ payload }) => {
    if (payload.original === result.original && payload.translated === result.translated) taken();
  });
  try {
    // A popup page that is still loading asks for this once it listens.
    flow.memory.lastResult = result;
    await host.emit(events.translationResult, result);
    await Promise.race([rendered, wait(POPUP_WAIT_MS)]);
  } finally {
    stop();
  }
  await host.invoke(commands.showPopup);
}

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
  // The original at once, with no text of the answer yet.
  const show = () =>
    (showing ??= sendThenShow(flow, payload('')).catch((e) => warn(`${flow.tag} Could not show the popup:`, messageOf(e))));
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
    open: () => void show(),
    shown: () => showing !== null,
    async dismiss() {
      waiting = null;
      await sending;
      await showing;
      await host.invoke(commands.hidePopup).catch((e) => warn(`${flow.tag} Could not hide the popup:`, messageOf(e)));
    },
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

/** Shows the result in the popup, with `warning` saying why when it was meant to be pasted; the translation stays on the clipboard. */
export async function showPopupResult(flow: FlowContext, text: string, reply: TranslationReply, warning?: string): Promise<void> {
  const { host } = flow.deps;
  flow.setStatus('done');
  warning ??= flow.readWarning;
  const result: TranslationResult = {
    original: text,
    translated: reply.translatedText,
    sourceLang: reply.detectedLang ?? flow.readLanguage ?? flow.settings.sourceLang,
    targetLang: flow.settings.targetLang,
    ...(warning ? { warning } : {}),
    ...(reply.note ? { note: reply.note } : {}),
  };
  if (flow.feed?.shown()) {
    // Streamed: the popup is up and listening; the whole text replaces the text so far.
    await flow.feed.close(result);
    return;
  }
  await sendThenShow(flow, result);
}

/** A streamed answer that stopped or was cancelled stays in the popup, marked incomplete. */
export async function keepIncompleteInPopup(flow: FlowContext, error: unknown): Promise<void> {
  const feed = flow.feed;
  if (!feed || !flow.current()) return;
  const partial = error instanceof IncompleteAnswer ? error.partial.trim() : feed.shown() ? feed.latest().trim() : '';
  if (partial === '') {
    // Opened with the original alone and no answer came: nothing to keep there.
    if (feed.shown()) await feed.dismiss();
    return;
  }
  try {
    await feed.close(feed.payload(partial, 'incomplete'));
  } catch (e) {
    warn(`${flow.tag} Could not show the incomplete answer:`, messageOf(e));
  }
}
