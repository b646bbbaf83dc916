// The finished flow handed to the history: what was taken, what came back,
// which action, languages, provider and model, from which application, when
// and how long it took. Handed over without waiting for it to be written.
import type { TranslationReply } from '../translate';
import type { Captured, FlowContext } from './context';

export async function recordFinished(flow: FlowContext, captured: Captured, reply: TranslationReply): Promise<void> {
  const { history } = flow.deps;
  if (!history) return;
  // Asked for at the press; it has answered long before the paste.
  const app = await flow.target.then(
    (t) => t.name,
    () => '',
  );
  const { action } = flow;
  // A translation says the language it found; the others keep what was set.
  history.record({
    original: captured.text,
    result: reply.translatedText,
    action: flow.name,
    sourceLang: flow.enhancing || action ? flow.settings.sourceLang : (reply.detectedLang ?? flow.settings.sourceLang),
    targetLang: flow.settings.targetLang,
    provider: flow.settings.provider,
    model: flow.settings.model,
    app,
    terminal: captured.terminal,
    startedAt: flow.startedAt,
    durationMs: Date.now() - flow.startedAt,
  });
}
