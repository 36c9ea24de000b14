// Which pending permission or question the shown session answers: its own
// first, then its sub-sessions (breadth first), then its ancestors.
import type { OpencodeSession } from '@/clients/opencode/sessions';
import type { PendingRequest } from '@/workspace/events/record-folds';

type SessionLink = Pick<OpencodeSession, 'id' | 'parentID'>;

/** The session itself, its descendants breadth first, then its ancestors nearest first. */
export function sessionSearchOrder(sessions: readonly SessionLink[], sessionId: string): string[] {
  const order = [sessionId];
  const seen = new Set(order);
  for (let index = 0; index < order.length; index += 1) {
    for (const session of sessions) {
      if (session.parentID === order[index] && !seen.has(session.id)) {
        seen.add(session.id);
        order.push(session.id);
      }
    }
  }
  const byId = new Map(sessions.map((session) => [session.id, session]));
  let parent = byId.get(sessionId)?.parentID;
  while (parent && !seen.has(parent)) {
    seen.add(parent);
    order.push(parent);
    parent = byId.get(parent)?.parentID;
  }
  return order;
}

function findActiveRequest(sessions: readonly SessionLink[], requests: readonly PendingRequest[], sessionId: string | null | undefined): PendingRequest | null {
  if (!requests.length) return null;
  if (!sessionId) return requests[0];
  for (const id of sessionSearchOrder(sessions, sessionId)) {
    const found = requests.find((request) => request.sessionID === id);
    if (found) return found;
  }
  return null;
}

export const findActivePermission = findActiveRequest;
export const findActiveQuestion = findActiveRequest;
