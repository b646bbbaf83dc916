// A terminal gets one line at its shell prompt, and nothing else: a running
// program or several lines are left to the user, in the popup.
import { commands } from '../../host/contract';
import type { TranslationReply } from '../translate';
import { error as logError, log, messageOf, warn } from '../log';
import type { FlowContext } from './context';
import { finishPaste } from './busy';
import { failureReason, pasteNowhere } from './pasteNowhere';
import { writeClipboard } from './restoreClipboard';
import { showPopupResult } from './showPopup';

/**
 * What a terminal may be given: one line, never a line break that would run
 * it. Null when the text has lines of its own (the user must see it first).
 */
export function terminalLine(text: string): string | null {
  const line = text.replace(/^[\r\n]+|[\r\n]+$/g, '');
  return /[\r\n]/.test(line) ? null : line;
}

/**
 * Replaces the terminal's input line through its paste key; where it cannot (several
 * lines, no shell prompt) the replacement goes to the clipboard and the popup.
 */
export async function terminalReplace(flow: FlowContext, text: string, replacement: string, reply: TranslationReply): Promise<void> {
  const { tag } = flow;
  const { host, state } = flow.deps;
  const line = terminalLine(replacement);
  if (line !== null) {
    // Terminals paste PRIMARY or CLIPBOARD with their paste key (Konsole the
    // clipboard): the line is on both for the paste, and both come back.
    await writeClipboard(flow, line, 'primary');
    await writeClipboard(flow, line);
    log(`${tag} Terminal detected - replacing the input line...`);
    flow.setStatus('pasting');
    let pasted: boolean;
    try {
      const answer = await host.invoke(commands.simulateTerminalReplace);
      pasted = !(answer && typeof answer === 'object' && answer.pasted === false);
    } catch (e) {
      const m = messageOf(e);
      logError(`${tag} Terminal replace FAILED:`, m);
      await pasteNowhere(flow, text, replacement, reply, failureReason(m, 'Terminal replace failed'));
      return;
    }
    if (pasted) {
      log(`${tag} Terminal replace OK`);
      // Once the terminal took the paste, PRIMARY holds the selection again.
      finishPaste(flow, true, line, () =>
        flow.deps.services.clipboard.writeText(text, 'primary').catch((e) => warn(`${tag} Could not put the selection back:`, messageOf(e))),
      );
      return;
    }
    warn(`${tag} The terminal is not at a shell prompt - the translation is on the clipboard instead`);
  } else {
    warn(`${tag} A translation of several lines is not pasted into a terminal - it is on the clipboard instead`);
  }
  await writeClipboard(flow, replacement);
  await showPopupResult(flow, text, { ...reply, translatedText: replacement });
  if (flow.current()) state.getState().setTranslating(false);
}
