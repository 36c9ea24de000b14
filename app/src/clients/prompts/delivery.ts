// What a send asks OpenCode when it cannot tell from its own requests whether
// they took effect: a request that got no answer (no connection, a deadline,
// an engine that ended) may still have been carried out. Each prompt carries
// its own message id and each new session a creation key of its own, so the
// send can look for what it made before it makes it again.
import { unwrapSdkResult } from '../opencode/client';
import type { WorkspaceConnection } from '../workspace-connection';
import { clientOf } from './session-actions';

/** The metadata key under which a session made for a send or "新建会话" carries its creation key. */
export const creationKeyField = 'corvinaCreation';

const dir = (connection: WorkspaceConnection) => connection.directory ?? undefined;

/** Makes a session tagged with the creation key; resolves with its id. */
export async function createTaggedSession(connection: WorkspaceConnection, creationKey: string): Promise<string> {
  const session = unwrapSdkResult(await clientOf(connection).session.create({ directory: dir(connection), metadata: { [creationKeyField]: creationKey } })) as { id?: unknown };
  if (typeof session?.id !== 'string' || !session.id) throw new Error('OpenCode answered the new session without an id.');
  return session.id;
}

/** The id of the session made under the creation key, or null when OpenCode holds none. */
export async function findTaggedSession(connection: WorkspaceConnection, creationKey: string): Promise<string | null> {
  const sessions = unwrapSdkResult(await clientOf(connection).session.list({ directory: dir(connection), roots: true, limit: 200 }));
  const found = (Array.isArray(sessions) ? sessions : []).find(
    (session: { id?: unknown; metadata?: Record<string, unknown> | null }) => session?.metadata?.[creationKeyField] === creationKey && typeof session.id === 'string',
  );
  return found ? (found.id as string) : null;
}

/**
 * Whether OpenCode holds the message, with each of `partIds` when given
 * (OpenCode writes a prompt's message before its parts). A "no" is
 * OpenCode's own answer; a failure to ask (no answer, a host in between)
 * throws, since it tells nothing.
 */
export async function messageStored(connection: WorkspaceConnection, sessionId: string, messageId: string, partIds: readonly string[] = []): Promise<boolean> {
  const result = await clientOf(connection).session.message({ sessionID: sessionId, messageID: messageId, directory: dir(connection) });
  if (result.response?.status === 404) return false;
  const stored = unwrapSdkResult(result) as { parts?: { id?: unknown }[] } | null;
  const held = new Set((Array.isArray(stored?.parts) ? stored.parts : []).map((part) => part?.id));
  return partIds.every((id) => held.has(id));
}

/** Whether the session has a reply under way. */
export async function sessionReplying(connection: WorkspaceConnection, sessionId: string): Promise<boolean> {
  const statuses = unwrapSdkResult(await clientOf(connection).session.status({ directory: dir(connection) })) as Record<string, { type?: string } | undefined>;
  const type = statuses?.[sessionId]?.type;
  return typeof type === 'string' && type !== 'idle';
}

/** Deletes the session when it holds no message at all; a session with anything in it stays. */
export async function deleteIfEmpty(connection: WorkspaceConnection, sessionId: string): Promise<boolean> {
  const client = clientOf(connection);
  const messages = unwrapSdkResult(await client.session.messages({ sessionID: sessionId, directory: dir(connection), limit: 1 }));
  if (!Array.isArray(messages) || messages.length > 0) return false;
  unwrapSdkResult(await client.session.delete({ sessionID: sessionId, directory: dir(connection) }));
  return true;
}
