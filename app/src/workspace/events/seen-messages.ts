// Messages the event stream told of, for those waiting on one: a slash
// command's post is answered only once its reply has ended, so its send
// learns from the stream that OpenCode stored its message.

type Waiter = { session: string; messageId: string; resolve: () => void };

const waiters = new Set<Waiter>();

/** The stream told of the message (OpenCode stored it). */
export function noteMessageSeen(session: string, messageId: string): void {
  for (const waiter of [...waiters]) {
    if (waiter.session !== session || waiter.messageId !== messageId) continue;
    waiters.delete(waiter);
    waiter.resolve();
  }
}

/** Settles when the stream tells of the message; `cancel` stops waiting (the promise then never settles). */
export function whenMessageSeen(session: string, messageId: string): { seen: Promise<void>; cancel: () => void } {
  let waiter!: Waiter;
  const seen = new Promise<void>((resolve) => {
    waiter = { session, messageId, resolve };
    waiters.add(waiter);
  });
  return { seen, cancel: () => void waiters.delete(waiter) };
}
