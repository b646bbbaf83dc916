// A replace that cannot go back to the window its text came from (closed, or
// it would not take the focus) types nothing anywhere: the translation is
// shown in the popup and left on the clipboard, and the user is told why.
import type { TranslationReply } from '../translate';
import { warn } from '../log';
import type { FlowContext } from './context';
import { writeClipboard } from './restoreClipboard';
import { showPopupResult } from './showPopup';

/** The host's words for why a step failed, without the step's name it may lead with. */
export function failureReason(message: string, step: string): string {
  const reason = message.startsWith(`${step}: `) ? message.slice(step.length + 2) : message;
  return reason.trim() === '' ? 'the window could not be reached' : reason;
}

/** Shows the replacement in the popup with the reason, and leaves it on the clipboard. */
export async function pasteNowhere(flow: FlowContext, text: string, replacement: string, reply: TranslationReply, reason: string): Promise<void> {
  const { tag } = flow;
  const { state } = flow.deps;
  flow.notPasted = reason;
  warn(`${tag} Not pasted: ${reason} - the translation is in the popup and on the clipboard`);
  // The user's own clipboard is not put back: the translation is theirs to paste.
  await writeClipboard(flow, replacement);
  await showPopupResult(flow, text, { ...reply, translatedText: replacement }, `Not pasted: ${reason}. The translation is on the clipboard.`);
  if (flow.current()) state.getState().setTranslating(false);
}
