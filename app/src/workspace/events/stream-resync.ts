// Catching up after a gap in the event stream: whatever happened while it was
// down is refetched (sessions, messages, pending requests, to-dos of this
// connection) and the run state is rebuilt from OpenCode's own status list.
import type { QueryClient, QueryKey } from '@tanstack/react-query';
import type { OpencodeApiClient } from '@/clients/opencode/client';
import { unwrapSdkResult } from '@/clients/opencode/client';
import { connectionTail } from '@/clients/queries/keys';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { normalizeSessionStatus } from './record-folds';
import type { StreamEvent } from './stream-event';

const CONNECTION_KINDS = new Set(['sessions', 'permissions', 'questions']);
const SESSION_KINDS = new Set(['messages', 'session-todos']);

/** Whether a query key holds OpenCode data of this connection that a gap can leave stale. */
export function isResyncedQueryKey(key: QueryKey, connection: WorkspaceConnection): boolean {
  if (key[0] !== 'desktop' || typeof key[1] !== 'string') return false;
  const [id, base, dir] = connectionTail(connection);
  if (CONNECTION_KINDS.has(key[1])) return key[2] === id && key[3] === base && key[4] === dir;
  // session keys carry the session id between the workspace id and the address
  if (SESSION_KINDS.has(key[1])) return key[2] === id && key[4] === base && key[5] === dir;
  return false;
}

export function invalidateConnectionQueries(queryClient: QueryClient, connection: WorkspaceConnection): Promise<void> {
  return queryClient.invalidateQueries({ predicate: (query) => isResyncedQueryKey(query.queryKey, connection) });
}

export async function readSessionStatuses(client: Pick<OpencodeApiClient, 'session'>, directory: string | null): Promise<Record<string, unknown>> {
  const answer = unwrapSdkResult(await client.session.status(directory ? { directory } : undefined));
  return answer !== null && typeof answer === 'object' && !Array.isArray(answer) ? (answer as Record<string, unknown>) : {};
}

const busySessions = (statuses: Record<string, unknown>) =>
  new Set(Object.entries(statuses).filter(([, status]) => {
    const normalized = normalizeSessionStatus(status);
    return Boolean(normalized) && normalized !== 'idle';
  }).map(([sessionID]) => sessionID));

/** The sessions the store shows running that the server's status list does not hold as running. */
export function unlistedRuns(statuses: Record<string, unknown>, knownRunning: Iterable<string>): string[] {
  const busy = busySessions(statuses);
  return [...new Set(knownRunning)].filter((sessionID) => sessionID && !busy.has(sessionID));
}

/** The event that ends a session's run. */
export const idleEvent = (sessionID: string): StreamEvent => ({ type: 'session.status', properties: { sessionID, status: { type: 'idle' } } });

/**
 * `session.status` events that bring the store in line with the server: one
 * per session the server reports busy, and an idle one for every session the
 * store still thinks runs but the server does not.
 */
export function statusResyncEvents(statuses: Record<string, unknown>, knownRunning: Iterable<string>): StreamEvent[] {
  const busy = busySessions(statuses);
  const events: StreamEvent[] = [...busy].map((sessionID) => ({ type: 'session.status', properties: { sessionID, status: statuses[sessionID] } }));
  return [...events, ...unlistedRuns(statuses, knownRunning).map(idleEvent)];
}
