// OpenCode's event stream as the subscription loop wants it: a promise that
// settles once the server has answered. The SDK's stream connects lazily and
// retries on its own; here it gets one attempt (the loop owns retries), and
// the first event (OpenCode greets every subscriber with one) proves the
// connection. A stream that ends before any event counts as a failed subscribe.
import type { OpencodeApiClient } from '@/clients/opencode/client';

export async function subscribeOpencodeEvents(
  client: Pick<OpencodeApiClient, 'event'>,
  directory: string | null,
  signal: AbortSignal,
): Promise<AsyncIterable<unknown>> {
  let streamError: unknown = null;
  const { stream } = await client.event.subscribe(directory ? { directory } : undefined, {
    signal,
    // Also what tells the desktop bridge to carry the stream through the host,
    // which hands each event over as it arrives.
    headers: { Accept: 'text/event-stream' },
    sseMaxRetryAttempts: 1,
    onSseError: (error: unknown) => {
      streamError = error;
    },
  });
  const first = await stream.next();
  if (first.done) throw streamError ?? new Error('Event stream closed before it opened.');
  return (async function* () {
    yield first.value;
    for (;;) {
      const next = await stream.next();
      if (next.done) break;
      yield next.value;
    }
    if (streamError && !signal.aborted) throw streamError;
  })();
}
