// How a flow's steps say that they were cancelled or ran out of time: by the
// error's class, never by its message, whose text is for the user.
import { hasHostCode } from '../../host/transport';

/** The user cancelled the flow; its message is the one the console shows. */
export class FlowCancelled extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'FlowCancelled';
  }
}

/**
 * A flow that ends early on purpose, without an error: its message is a
 * console line, not a failure (no error cue, no notification).
 */
export class FlowSkipped extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'FlowSkipped';
  }
}

/** A step that outlived its time. */
export class FlowTimedOut extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'FlowTimedOut';
  }
}

/** A cancel, from the page (`FlowCancelled`) or from the host's transfer ("cancelled"). */
export function isCancel(e: unknown): boolean {
  return e instanceof FlowCancelled || hasHostCode(e, 'cancelled');
}

/** A step with no answer in time, the page's own bound or the host's ("timeout"). */
export function isTimeout(e: unknown): boolean {
  return e instanceof FlowTimedOut || hasHostCode(e, 'timeout');
}
