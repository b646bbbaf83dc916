// Bounds on the steps of a flow: a step ends at once when its flow is
// cancelled, or with a failure when it outlives its time; an answer that
// arrives after that is dropped, so it can never reach a later flow.

export interface Bound {
  /** Cancelling this ends the step at once with `aborted()`. */
  signal?: AbortSignal;
  /** Time allowed, in milliseconds; absent or 0: no limit. */
  ms?: number;
  timedOut?: () => Error;
  aborted: () => Error;
}

/** The outcome of `work`, unless the signal or the time ends the step first. */
export function within<T>(work: Promise<T>, { signal, ms, timedOut, aborted }: Bound): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onAbort = () => end(() => reject(aborted()));
    const end = (settle: () => void) => {
      clearTimeout(timer);
      signal?.removeEventListener('abort', onAbort);
      settle();
    };
    if (signal?.aborted) {
      onAbort();
      work.catch(() => undefined);
      return;
    }
    signal?.addEventListener('abort', onAbort, { once: true });
    if (ms && ms > 0) timer = setTimeout(() => end(() => reject((timedOut ?? aborted)())), ms);
    work.then(
      (value) => end(() => resolve(value)),
      (e) => end(() => reject(e)),
    );
  });
}

/** A wait that a cancel ends at once, with `aborted()`. */
export function pause(ms: number, signal: AbortSignal | undefined, aborted: () => Error): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const elapsed = new Promise<void>((resolve) => (timer = setTimeout(resolve, ms)));
  const waited = within(elapsed, { signal, aborted });
  waited.catch(() => clearTimeout(timer));
  return waited;
}

/** Whole seconds, for messages. */
export const seconds = (ms: number) => `${Math.round(ms / 1000)} s`;
