// The first step of every flow: whether the target is a terminal, the
// synthesized copy and the read of the selection it left.
import { type ClipboardSelection, commands } from '../../host/contract';
import { seconds, within } from '../bounds';
import { error as logError, log, messageOf, warn } from '../log';
import { CAPTURE_BOUND_MS, type Captured, type FlowContext, first50, JUST_PASTED_MS } from './context';
import { FlowSkipped, FlowTimedOut, isTimeout } from './errors';

/** Where the host's copy answer says the selection is; an older host's bare answer means the clipboard. */
function selectionOf(answer: unknown): ClipboardSelection | null {
  return answer && typeof answer === 'object' && 'selection' in answer ? (answer as { selection: ClipboardSelection | null }).selection : 'clipboard';
}

function clipboardReplaced(answer: unknown): boolean {
  return !!answer && typeof answer === 'object' && (answer as { clipboardReplaced?: unknown }).clipboardReplaced === true;
}

/** Learns whether the target is a terminal, copies the selection and reads it. */
export async function captureSelection(flow: FlowContext): Promise<Captured> {
  const { tag, signal } = flow;
  const { host, services } = flow.deps;
  log(`${tag} Step 0: Getting target app...`);
  let terminal = false;
  try {
    const target = await flow.target;
    terminal = target.terminal === true;
    log(`${tag} Target app:`, target.name, '| Terminal:', terminal);
  } catch (e) {
    warn(`${tag} Could not get target app:`, messageOf(e));
  }

  // A cancel ends these steps at once; an answer after that is dropped.
  const aborted = flow.cancelled;

  // The copy must not overwrite the clipboard before it is kept.
  const timedOut = (what: string) => () => new FlowTimedOut(`${what} did not answer within ${seconds(CAPTURE_BOUND_MS)}`);
  try {
    await within(flow.saved, { signal, aborted, ms: CAPTURE_BOUND_MS, timedOut: timedOut('The clipboard') });
  } catch (e) {
    if (signal.aborted) throw e;
    warn(`${tag} Could not keep the clipboard:`, messageOf(e));
  }

  log(`${tag} Step 1: Simulate copy...`);
  flow.setStatus('copying');
  let selection: ClipboardSelection | null;
  const answer = host.invoke(commands.simulateCopy);
  const copy = answer.then(selectionOf);
  // A copy key that copied the current line instead of a selection replaced
  // the clipboard all the same: the flow's end puts the user's back.
  flow.copied = answer.then((a) => (clipboardReplaced(a) ? 'clipboard' : selectionOf(a))).catch(() => null);
  try {
    selection = await within(copy, {
      signal,
      aborted,
      ms: CAPTURE_BOUND_MS,
      timedOut: () => new FlowTimedOut(`The copy did not finish within ${seconds(CAPTURE_BOUND_MS)}`),
    });
  } catch (e) {
    if (signal.aborted) throw e;
    const m = messageOf(e);
    logError(`${tag} Copy FAILED:`, m);
    throw new Error(`Copy failed: ${m}`);
  }
  log(`${tag} Copy OK`);
  // Nothing was selected: what the clipboard held before is not the selection.
  if (selection === null) throw new Error('No text selected');

  log(`${tag} Step 2: Read clipboard...`);
  let text = '';
  try {
    text = (await within(services.clipboard.readText(selection), { signal, aborted, ms: CAPTURE_BOUND_MS, timedOut: timedOut('The clipboard') })) ?? '';
  } catch (e) {
    if (signal.aborted) throw e;
    logError('Failed to read clipboard:', messageOf(e));
    // A clipboard that never answered is said so, not taken for an empty selection.
    if (isTimeout(e)) throw e;
  }
  log(`${tag} Text:`, first50(text));
  if (selection === 'clipboard') flow.onClipboard = text;
  if (text.trim() === '') throw new Error('No text selected');
  // What the last replace pasted a moment ago is not a new selection: an
  // editor that copies the current line without a selection, or a second
  // press right after the first, would translate the translation.
  const pasted = flow.memory.lastPaste;
  if (pasted && Date.now() - pasted.at < JUST_PASTED_MS && text.trim() === pasted.text.trim()) {
    throw new FlowSkipped('The selection is the text pasted just now - not translated again');
  }
  return { text, terminal };
}
