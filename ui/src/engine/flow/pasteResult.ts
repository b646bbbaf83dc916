// The flow's delivery: the answer written and pasted over the selection, sent
// to the popup, or handed to a terminal.
import { commands } from '../../host/contract';
import type { TranslationReply } from '../translate';
import { error as logError, log, messageOf } from '../log';
import { finishPaste } from './busy';
import { failureReason, pasteNowhere } from './pasteNowhere';
import type { Captured, FlowContext } from './context';
import { writeClipboard } from './restoreClipboard';
import { showPopupResult } from './showPopup';
import { terminalReplace } from './terminalReplace';

/**
 * The answer as it goes over the selection: with the selection's own leading
 * and trailing white space (line breaks included), whatever the model put
 * around it; the lines inside are the model's.
 */
export function keepSelectionSpacing(selection: string, answer: string): string {
  const core = answer.trim();
  if (core === '') return answer;
  const leading = /^\s*/.exec(selection)?.[0] ?? '';
  const trailing = /\s*$/.exec(selection)?.[0] ?? '';
  return leading + core + trailing;
}

/** Puts the result over the selection, or sends it to the popup. */
export async function pasteResult(flow: FlowContext, { text, terminal }: Captured, reply: TranslationReply): Promise<void> {
  const { tag } = flow;
  log(`${tag} Step 4: Write clipboard...`);
  if (flow.output === 'clipboard') {
    // The answer is all the user asked for: nothing is pasted and the clipboard keeps it.
    await writeClipboard(flow, reply.translatedText);
    log(`${tag} Result left on the clipboard`);
    finishPaste(flow, false, null);
    return;
  }
  if (flow.popup) {
    await writeClipboard(flow, reply.translatedText);
    log('[Translate] Popup mode - showing popup...');
    await showPopupResult(flow, text, reply);
    return;
  }

  const replacement = keepSelectionSpacing(text, reply.translatedText);
  if (terminal) {
    await terminalReplace(flow, text, replacement, reply);
    return;
  }

  await writeClipboard(flow, replacement);
  log(`${tag} Step 5: Simulate paste...`);
  flow.setStatus('pasting');
  try {
    await flow.deps.host.invoke(commands.simulatePaste);
  } catch (e) {
    const m = messageOf(e);
    logError(`${tag} Paste FAILED:`, m);
    // Nothing was typed: the translation goes to the popup, not to some other window.
    await pasteNowhere(flow, text, replacement, reply, failureReason(m, 'Paste failed'));
    return;
  }
  log(`${tag} Paste OK`);
  finishPaste(flow, true, replacement);
}
