// One flow from the press to its end, step by step: begin, capture the
// selection (or read the screen area, or take a text given: run again, edited),
// request the answer, paste or show it, finish. A flow that fails
// puts the clipboard back and keeps a stopped stream in the popup first.
import { beginFlow, finishFlow, hideIndicatorBeforePaste, showIndicatorAfterCopy } from './busy';
import { captureSelection } from './captureSelection';
import type { Captured, FlowContext, FlowDeps, FlowMemory, FlowRun, Mode } from './context';
import { pasteResult } from './pasteResult';
import { readScreenArea } from './readScreenArea';
import { recordFinished } from './recordHistory';
import { requestTranslation } from './requestTranslation';
import { putBackClipboard } from './restoreClipboard';
import { keepIncompleteInPopup } from './showPopup';
import { OFFLINE_CANNOT_ENHANCE } from '../offline';
import { isOffline } from '../providers';

function capture(flow: FlowContext, mode: Mode): Promise<Captured> {
  if (flow.given !== undefined) return Promise.resolve({ text: flow.given, terminal: false });
  if (mode === 'screen') return readScreenArea(flow);
  return captureSelection(flow);
}

export async function runFlow(deps: FlowDeps, memory: FlowMemory, mode: Mode, run: FlowRun = {}): Promise<void> {
  const flow = await beginFlow(deps, memory, mode, run);
  if (!flow) return;
  let failure: { error: unknown } | null = null;
  try {
    // Said before anything is copied: the offline provider has no language model.
    if (flow.enhancing && isOffline(flow.settings.provider)) throw new Error(OFFLINE_CANNOT_ENHANCE);
    const captured = await capture(flow, mode);
    showIndicatorAfterCopy(flow);
    const reply = await requestTranslation(flow, captured.text);
    await hideIndicatorBeforePaste(flow);
    await pasteResult(flow, captured, reply);
    await recordFinished(flow, captured, reply);
  } catch (error) {
    failure = { error };
    // A newer flow keeps the clipboard only once this one has put it back.
    memory.lastRestore = putBackClipboard(flow);
    await keepIncompleteInPopup(flow, error);
  }
  await finishFlow(flow, failure);
}
