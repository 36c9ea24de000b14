// The workspaces that have a prompt on its way to OpenCode: sent from the
// composer and not yet taken, or taken and its reply not begun (no part of
// another message of its session told of yet, the session not idle, not
// failed). After a switch, the workbench asks the new engine for no other
// folder while the folder switched to has one: OpenCode loads a folder on the
// first request that names it, and a second folder loading beside the first
// prompt delays its answer. A reply that never begins holds nothing longer
// than `replyWaitMs`.
import { Store, useSelector } from '@tanstack/react-store';

export const replyWaitMs = 60_000;

interface Awaited {
  workspaceId: string;
  /** The prompt's own message, whose parts are not the reply. */
  messageId: string | null;
  timer: ReturnType<typeof setTimeout>;
}

const store = new Store<ReadonlySet<string>>(new Set<string>());
let sending: ReadonlySet<string> = new Set<string>();
const awaiting = new Map<string, Awaited>();

const sameIds = (a: ReadonlySet<string>, b: ReadonlySet<string>) => a.size === b.size && [...a].every((id) => b.has(id));

function publish(): void {
  const next = new Set([...sending, ...[...awaiting.values()].map((entry) => entry.workspaceId)]);
  if (!sameIds(next, store.state)) store.setState(() => next);
}

function forget(sessionId: string): void {
  const entry = awaiting.get(sessionId);
  if (!entry) return;
  clearTimeout(entry.timer);
  awaiting.delete(sessionId);
  publish();
}

export const promptsUnderWay = {
  /** Sets the workspaces with a prompt being sent (kept as they are when nothing changed). */
  set(ids: Iterable<string>): void {
    sending = new Set(ids);
    publish();
  },
  /** OpenCode took a prompt to `sessionId`: under way until its reply begins. */
  taken(workspaceId: string, sessionId: string, messageId: string | null): void {
    forget(sessionId);
    awaiting.set(sessionId, { workspaceId, messageId, timer: setTimeout(() => forget(sessionId), replyWaitMs) });
    publish();
  },
  /** A part of `messageId` in `sessionId` was told of: the reply has begun unless it is the prompt's own. */
  partSeen(sessionId: string, messageId: string): void {
    const entry = awaiting.get(sessionId);
    if (entry && messageId && messageId !== entry.messageId) forget(sessionId);
  },
  /** The session went idle or failed: nothing of it is under way any more. */
  ended(sessionId: string): void {
    forget(sessionId);
  },
  has(workspaceId: string): boolean {
    return store.state.has(workspaceId);
  },
  /** For tests: forgets everything. */
  reset(): void {
    for (const entry of awaiting.values()) clearTimeout(entry.timer);
    awaiting.clear();
    sending = new Set();
    publish();
  },
};

/** Whether `workspaceId` has a prompt on its way to OpenCode. */
export function usePromptUnderWay(workspaceId: string | null): boolean {
  return useSelector(store, (ids) => workspaceId !== null && ids.has(workspaceId));
}
