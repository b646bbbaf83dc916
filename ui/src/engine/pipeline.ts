// The flows that turn a shortcut press into finished text: copy the
// selection, translate or enhance it, then paste it back or show it in the
// popup. The steps live in ./flow, one module each; this is their public face.
import { events, type TranslationResult } from '../host/contract';
import { createFlowMemory, type FlowDeps } from './flow/context';
import { runFlow } from './flow/runFlow';

export type { LoadingStatus, TranslationResult } from '../host/contract';
export { CAPTURE_BOUND_MS, POPUP_WAIT_MS, RESET_DELAY_MS } from './flow/context';
export { keepSelectionSpacing } from './flow/pasteResult';
export { terminalLine } from './flow/terminalReplace';

export interface Pipeline {
  /** Translate the selection and paste it over it, or show it in the popup. */
  translate(popupMode?: boolean): Promise<void>;
  /** Translate the selection and show it in the popup instead of pasting. */
  translatePopup(): Promise<void>;
  /** Rewrite the selection with the enhancement prompt and paste it over it. */
  enhance(): Promise<void>;
  /** Read the text in a screen area the user drags over and show its translation in the popup. */
  translateScreenArea(): Promise<void>;
  /** Translate the popup's original as the user edited it, into the popup. */
  translateEdited(text: string): Promise<void>;
  /** The last popup-mode result, for a popup page that was still loading when it was sent. */
  lastResult(): TranslationResult | null;
  /** Sends the last popup-mode result again, if there is one. */
  resendLastResult(): Promise<void>;
}

export type PipelineParts = FlowDeps;

export function createPipeline(deps: PipelineParts): Pipeline {
  const memory = createFlowMemory();
  return {
    translate: (popupMode = false) => runFlow(deps, memory, popupMode ? 'popup' : 'replace'),
    translatePopup: () => runFlow(deps, memory, 'popup'),
    enhance: () => runFlow(deps, memory, 'enhance'),
    translateScreenArea: () => runFlow(deps, memory, 'screen'),
    translateEdited: (text) => runFlow(deps, memory, 'edited', text),
    lastResult: () => memory.lastResult,
    async resendLastResult() {
      if (memory.lastResult) await deps.host.emit(events.translationResult, memory.lastResult);
    },
  };
}
