// The user's clipboard around a replace: kept before the copy, put back after
// the paste, or at once when the flow ends before its paste.
import { within } from '../bounds';
import { error, log, messageOf, warn } from '../log';
import { CAPTURE_BOUND_MS, type FlowContext, type FlowDeps, type FlowMemory } from './context';

/**
 * Keeps the clipboard once the previous flow's restore is done; gives whether
 * it is kept. Formats the host could not keep in time are left out, said once
 * in the console; the flow goes on with the rest.
 */
export function keepClipboard({ services }: FlowDeps, memory: FlowMemory, tag: string): Promise<boolean> {
  return memory.lastRestore.then(() => services.clipboard.save()).then(
    (leftOut) => {
      if (leftOut.length > 0) {
        const list = leftOut.map((f) => `${f.format} (${f.reason})`).join(', ');
        warn(`${tag} Clipboard formats not kept: ${list}`);
      }
      return true;
    },
    (e) => {
      warn(`${tag} Could not keep the clipboard:`, messageOf(e));
      return false;
    },
  );
}

/**
 * The paste is done: the kept clipboard comes back once the target took it, without holding up the next flow.
 * `then` runs after the clipboard came back (and only then).
 */
export function restoreAfterPaste(flow: FlowContext, then?: () => Promise<void>): void {
  const { tag } = flow;
  const { clipboard } = flow.deps.services;
  flow.memory.lastRestore = flow.saved.then((kept) =>
    kept
      ? clipboard.restore().then(
          (restored) => {
            if (!restored) warn(`${tag} Clipboard not restored: the paste was not taken in time`);
            else if (then) return then();
          },
          (e) => warn(`${tag} Could not restore the clipboard:`, messageOf(e)),
        )
      : undefined,
  );
}

/**
 * A flow that ends before its paste (an error, a cancel) gives the user's
 * clipboard back: the copy or the text to paste replaced it. Not when
 * someone has put something else there since: that is the user's now.
 */
export async function putBackClipboard(flow: FlowContext): Promise<void> {
  const { tag } = flow;
  const { clipboard } = flow.deps.services;
  // After a cancel the copy may still land; the restore must come after it.
  // A host that never answers gives up on the restore, not the next flow.
  const copied = flow.copied
    ? await within(flow.copied, { ms: CAPTURE_BOUND_MS, aborted: () => new Error('no answer') }).catch(() => null)
    : null;
  if (flow.onClipboard === undefined && copied !== 'clipboard') return;
  if (!(await flow.saved)) return;
  if (flow.onClipboard !== undefined) {
    const now = await clipboard.readText().catch(() => null);
    if (now !== flow.onClipboard) {
      log(`${tag} The clipboard changed during the flow - left as it is`);
      return;
    }
  }
  try {
    if (await clipboard.restore(true)) log(`${tag} Clipboard restored`);
  } catch (e) {
    warn(`${tag} Could not restore the clipboard:`, messageOf(e));
  }
}

/** Writes the clipboard, logging a failure: the flow goes on as if it had worked. */
export async function writeClipboard(flow: FlowContext, text: string, selection?: 'primary'): Promise<void> {
  try {
    await flow.deps.services.clipboard.writeText(text, selection);
    if (selection !== 'primary') flow.onClipboard = text;
  } catch (e) {
    // The paste then inserts what the clipboard still holds.
    error('Failed to write clipboard:', messageOf(e));
  }
}
