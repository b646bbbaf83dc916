// The flow's request: the translation or enhancement of the captured text.
import { expandPrompt } from '../actions';
import { languageName } from '../providers';
import type { TranslationReply } from '../translate';
import { log } from '../log';
import { type FlowContext, first50 } from './context';
import { openPopupFeed } from './showPopup';

/** The translation or enhancement of the captured text; popup mode streams it into the popup. */
export async function requestTranslation(flow: FlowContext, text: string): Promise<TranslationReply> {
  const { tag, signal } = flow;
  const { key: apiKey, provider, model, targetLang, sourceLang } = flow.settings;
  const { translator } = flow.deps;
  if (flow.action) log('[Action] Step 3: API call...');
  else if (flow.enhancing) log('[Enhance] Step 3: API call... Target:', targetLang);
  else log('[Translate] Step 3: API call...');
  flow.setStatus('translating');
  flow.markRunning();
  // The popup shows the original at once and the answer as it arrives; a
  // paste waits for the whole of it.
  const feed = flow.popup ? (flow.feed = openPopupFeed(flow, text)) : undefined;
  feed?.open();
  const onText = feed && ((soFar: string) => flow.current() && !signal.aborted && feed.update(soFar));
  const request = { text, targetLang, apiKey, provider, model, signal, ...(onText ? { onText } : {}) };
  const { action } = flow;
  const reply = action
    ? await translator.promptText({ ...request, sourceLang, prompt: promptOf(action.prompt, text, sourceLang, targetLang) })
    : flow.enhancing
      ? await translator.enhanceText(request)
      : await translator.translateText({ ...request, sourceLang });
  log(`${tag} Result:`, first50(reply.translatedText));
  return reply;
}

/** An action's prompt for this text, the languages by their names. */
export function promptOf(prompt: string, text: string, sourceLang: string, targetLang: string): string {
  const sourceLanguage = sourceLang === 'auto' ? 'the language of the text' : languageName(sourceLang);
  return expandPrompt(prompt, { text, sourceLanguage, targetLanguage: languageName(targetLang) });
}
