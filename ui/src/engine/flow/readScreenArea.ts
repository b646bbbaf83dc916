// The first step of a screen-area flow: the user drags over the screen, the
// host reads the text there (OCR). Nothing is sent when the area holds no text.
import { log } from '../log';
import { seconds, within } from '../bounds';
import { showLoading } from './busy';
import { type Captured, type FlowContext, SCREEN_AREA_BOUND_MS, first50 } from './context';
import { FlowTimedOut } from './errors';

export const NO_TEXT_IN_AREA = 'No text found in the area';
/** The popup's warning when the host stopped reading a large area at its time bound. */
export const AREA_CUT_SHORT =
  'Reading the area stopped at its time bound: the text may be incomplete. Drag over a smaller area to read all of it.';

export async function readScreenArea(flow: FlowContext): Promise<Captured> {
  const { tag, signal } = flow;
  log(`${tag} Step 1: Pick the screen area...`);
  flow.setStatus('copying');
  // A cancel in the overlay (Escape) comes back as the host's "cancelled".
  const reading = await within(flow.deps.services.screen.readArea(flow.settings.sourceLang), {
    signal,
    aborted: flow.cancelled,
    ms: SCREEN_AREA_BOUND_MS,
    timedOut: () => new FlowTimedOut(`The screen area was not read within ${seconds(SCREEN_AREA_BOUND_MS)}`),
  });
  log(`${tag} Read with ${reading.packs || 'no pack'} (scale ${reading.scale}${reading.cutShort ? ', stopped at the time bound' : ''}):`, first50(reading.text));
  if (reading.text.trim() === '') throw new Error(NO_TEXT_IN_AREA);
  if (flow.settings.sourceLang === 'auto' && reading.language) flow.readLanguage = reading.language;
  if (reading.cutShort) flow.readWarning = AREA_CUT_SHORT;
  if (flow.settings.loadingEnabled && (await showLoading(flow.deps, flow.memory, flow.id, tag, false))) flow.markRunning();
  return { text: reading.text, terminal: false };
}
