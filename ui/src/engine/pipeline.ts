// The flows that turn a shortcut press into finished text: copy the
// selection, translate or enhance it, then paste it back or show it in the
// popup. The steps live in ./flow, one module each; this is their public face.
import { events, type TranslationResult } from '../host/contract';
import { createFlowMemory, type FlowDeps, type Mode } from './flow/context';
import type { ActionId } from './accelerators';
import { runFlow } from './flow/runFlow';
import { actionByName, builtinByName, type UserAction } from './actions';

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
  /** Runs one of the user's actions on the selection. */
  runAction(action: UserAction): Promise<void>;
  /**
   * Runs the action of that name (a built-in one or the user's) again
   * on a text kept in the history; the answer goes to the popup. Throws when
   * no action has that name any more.
   */
  runAgain(name: string, text: string): Promise<void>;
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

/** The mode each built-in action runs its flow in. */
const MODE_OF: Record<ActionId, Mode> = { translate: 'replace', popup: 'popup', enhance: 'enhance', 'screen-area': 'screen' };

export function createPipeline(deps: PipelineParts): Pipeline {
  const memory = createFlowMemory();
  return {
    translate: (popupMode = false) => runFlow(deps, memory, popupMode ? 'popup' : 'replace'),
    translatePopup: () => runFlow(deps, memory, 'popup'),
    enhance: () => runFlow(deps, memory, 'enhance'),
    runAction: (action) => runFlow(deps, memory, 'replace', { action }),
    runAgain(name, text) {
      const builtin = builtinByName(name);
      if (builtin) return runFlow(deps, memory, MODE_OF[builtin], { text });
      const action = actionByName(deps.state.getState().actions, name);
      if (!action) return Promise.reject(new Error(`No action is called "${name}" any more`));
      return runFlow(deps, memory, 'replace', { action, text });
    },
    translateScreenArea: () => runFlow(deps, memory, 'screen'),
    translateEdited: (text) => runFlow(deps, memory, 'popup', { text }),
    lastResult: () => memory.lastResult,
    async resendLastResult() {
      if (memory.lastResult) await deps.host.emit(events.translationResult, memory.lastResult);
    },
  };
}
