// One flow from the press to its end, step by step: begin, capture the
// selection (or read the screen area, or take the popup's edited text),
// request the answer, paste or show it, finish. A flow that fails
// puts the clipboard back and keeps a stopped stream in the popup first.
import { beginFlow, finishFlow } from './busy';
import { captureSelection } from './captureSelection';
import type { Captured, FlowContext, FlowDeps, FlowMemory, Mode } from './context';
import { pasteResult } from './pasteResult';
import { readScreenArea } from './readScreenArea';
import { requestTranslation } from './requestTranslation';
import { putBackClipboard } from './restoreClipboard';
import { keepIncompleteInPopup } from './showPopup';

function capture(flow: FlowContext, mode: Mode, given?: string): Promise<Captured> {
  if (mode === 'screen') return readScreenArea(flow);
  if (mode === 'edited') return Promise.resolve({ text: given ?? '', terminal: false });
  return captureSelection(flow);
}

/** `given`: the text of an `edited` flow. */
export async function runFlow(deps: FlowDeps, memory: FlowMemory, mode: Mode, given?: string): Promise<void> {
  const flow = await beginFlow(deps, memory, mode);
  if (!flow) return;
  let failure: { error: unknown } | null = null;
  try {
    const captured = await capture(flow, mode, given);
    const reply = await requestTranslation(flow, captured.text);
    await pasteResult(flow, captured, reply);
  } catch (error) {
    failure = { error };
    // A newer flow keeps the clipboard only once this one has put it back.
    memory.lastRestore = putBackClipboard(flow);
    await keepIncompleteInPopup(flow, error);
  }
  await finishFlow(flow, failure);
}
