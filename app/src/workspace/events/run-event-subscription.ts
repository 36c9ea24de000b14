// The life of one event-stream subscription: subscribe, read items until the
// stream ends or fails, wait, subscribe again. The wait starts at 1 s, doubles
// up to 5 s and falls back to 1 s after every successful subscribe. Failures
// are swallowed (the loop is the retry); abort ends it from any state.
export const initialRetryDelayMs = 1000;
export const maxRetryDelayMs = 5000;

export interface EventSubscriptionOptions {
  /** Opens the stream; resolves once the server has answered, rejects when it cannot. */
  subscribe(signal: AbortSignal): Promise<AsyncIterable<unknown>>;
  onItem(item: unknown): void;
  /** After every successful (re)subscribe, before the first item is read. */
  onConnected?(): void;
  /** After the stream ended or failed, before the wait; the loop waits for it. */
  onDisconnected?(error: unknown): void | Promise<void>;
  sleep(ms: number, signal: AbortSignal): Promise<void>;
  signal: AbortSignal;
  /** The longest wait between attempts (`maxRetryDelayMs` when not given). */
  maxDelayMs?: number;
}

/** Sleeps for ms, ending early (without error) on abort. */
export function abortableSleep(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    if (signal.aborted) return resolve();
    const done = () => {
      clearTimeout(timer);
      signal.removeEventListener('abort', done);
      resolve();
    };
    const timer = setTimeout(done, ms);
    signal.addEventListener('abort', done, { once: true });
  });
}

export async function runEventSubscription(options: EventSubscriptionOptions): Promise<void> {
  const { signal } = options;
  const maxDelay = options.maxDelayMs ?? maxRetryDelayMs;
  let delay = Math.min(initialRetryDelayMs, maxDelay);
  while (!signal.aborted) {
    let failure: unknown = null;
    try {
      const stream = await options.subscribe(signal);
      if (signal.aborted) break;
      delay = Math.min(initialRetryDelayMs, maxDelay);
      options.onConnected?.();
      for await (const item of stream) {
        if (signal.aborted) break;
        options.onItem(item);
      }
    } catch (error) {
      failure = error;
    }
    if (signal.aborted) break;
    try {
      await options.onDisconnected?.(failure);
    } catch {
      // a failing recovery step must not end the loop
    }
    if (signal.aborted) break;
    await options.sleep(delay, signal);
    delay = Math.min(delay * 2, maxDelay);
  }
}
