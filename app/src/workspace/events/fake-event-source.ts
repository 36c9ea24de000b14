// Test double of OpenCode's event endpoint and status list: each subscribe
// opens a stream the test drives (push, end, fail), or is refused.
type Pending = { resolve(value: IteratorResult<unknown>): void; reject(error: unknown): void };

export class FakeStream {
  private buffered: unknown[] = [];
  private waiting: Pending | null = null;
  private finished: { error: unknown } | null = null;

  push(item: unknown) {
    if (this.waiting) {
      const waiting = this.waiting;
      this.waiting = null;
      waiting.resolve({ value: item, done: false });
    } else this.buffered.push(item);
  }
  end(error: unknown = null) {
    this.finished = { error };
    const waiting = this.waiting;
    this.waiting = null;
    if (waiting) error ? waiting.reject(error) : waiting.resolve({ value: undefined, done: true });
  }
  next(): Promise<IteratorResult<unknown>> {
    if (this.buffered.length) return Promise.resolve({ value: this.buffered.shift(), done: false });
    if (this.finished) return this.finished.error ? Promise.reject(this.finished.error) : Promise.resolve({ value: undefined, done: true });
    return new Promise((resolve, reject) => (this.waiting = { resolve, reject }));
  }
}

export function createFakeOpencodeEvents() {
  const streams: FakeStream[] = [];
  const subscribeCalls: Array<{ directory?: string }> = [];
  let refuse = 0;
  let statuses: Record<string, unknown> | Error = {};
  const statusReads = { count: 0 };
  const client = {
    event: {
      subscribe: async (parameters?: { directory?: string }, options?: { signal?: AbortSignal; onSseError?: (error: unknown) => void }) => {
        subscribeCalls.push(parameters ?? {});
        const stream = new FakeStream();
        streams.push(stream);
        if (refuse > 0) {
          refuse--;
          options?.onSseError?.(new Error('connection refused'));
          stream.end();
        }
        options?.signal?.addEventListener('abort', () => stream.end());
        const generator = { next: () => stream.next(), [Symbol.asyncIterator]: () => generator };
        return { stream: generator };
      },
    },
    session: {
      status: async () => {
        statusReads.count++;
        if (statuses instanceof Error) throw statuses;
        return { data: statuses };
      },
    },
  };
  return {
    client: client as never,
    streams,
    subscribeCalls,
    refuseNext(count: number) {
      refuse = count;
    },
    /** The status list the engine answers, or the error its read fails with. */
    setStatuses(next: Record<string, unknown> | Error) {
      statuses = next;
    },
    latest: () => streams[streams.length - 1],
    /** How many times the status list was asked for. */
    statusReads: () => statusReads.count,
  };
}
