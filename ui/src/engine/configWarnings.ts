// What the host found wrong in the user's config.json (a member skipped, the
// whole file ignored), said once per settings page at start: each warning in
// the console pane, all of them in the status bar.
import type { Services } from '../host/services';
import { warn } from './log';
import type { NoticeStore } from './notices';

export interface ConfigWarnings {
  /** Asks the host (once; later calls return the same promise). Never fails. */
  load(): Promise<void>;
}

export function createConfigWarnings(services: Pick<Services, 'config'>, notices: NoticeStore): ConfigWarnings {
  let loading: Promise<void> | null = null;

  async function report(): Promise<void> {
    let warnings: readonly string[];
    try {
      // A host that predates the member sends none.
      warnings = (await services.config()).warnings ?? [];
    } catch {
      return;
    }
    for (const w of warnings) warn(`[Config] ${w}`);
    if (warnings.length > 0) notices.getState().show(warnings.join('; '));
  }

  return { load: () => (loading ??= report()) };
}
