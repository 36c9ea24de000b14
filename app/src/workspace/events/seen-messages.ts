// Messages the event stream told of, for those waiting on one: a slash
// command's post is answered only once its reply has ended, so its send
// learns from the stream that OpenCode stored its message; a prompt's send
// learns the same way that its accepted prompt is stored, often before its
// post was answered, so the last messages told of are kept for a while.

type Waiter = { session: string; messageId: string; resolve: () => void };

const waiters = new Set<Waiter>();
const recent = new Set<string>();
const recentLimit = 500;
const keyOf = (session: string, messageId: string) => `${session}\u0000${messageId}`;

/** The stream told of the message (OpenCode stored it). */
export function noteMessageSeen(session: string, messageId: string): void {
  const key = keyOf(session, messageId);
  recent.delete(key);
  recent.add(key);
  if (recent.size > recentLimit) recent.delete(recent.values().next().value as string);
  for (const waiter of [...waiters]) {
    if (waiter.session !== session || waiter.messageId !== messageId) continue;
    waiters.delete(waiter);
    waiter.resolve();
  }
}

/** Settles when the stream tells of the message; `cancel` stops waiting (the promise then never settles). */
export function whenMessageSeen(session: string, messageId: string): { seen: Promise<void>; cancel: () => void } {
  if (recent.has(keyOf(session, messageId))) return { seen: Promise.resolve(), cancel: () => undefined };
  let waiter!: Waiter;
  const seen = new Promise<void>((resolve) => {
    waiter = { session, messageId, resolve };
    waiters.add(waiter);
  });
  return { seen, cancel: () => void waiters.delete(waiter) };
}

/** For tests: forgets the messages told of. */
export function resetSeenMessagesForTests(): void {
  recent.clear();
  waiters.clear();
}
