// Which workspace a session belongs to, from the workspaces' session lists.

import type { OpencodeSession } from '@/clients/opencode/sessions';

/**
 * The id of the workspace whose list holds the session: the preferred
 * workspace when its list holds it (two folders of one project list the same
 * sessions), else the first other one; null when no list knows it yet.
 */
export function sessionWorkspaceId(
  sessionsById: Readonly<Record<string, readonly OpencodeSession[]>>,
  preferredWorkspaceId: string | null | undefined,
  sessionId: string | null | undefined,
): string | null {
  const id = sessionId?.trim();
  if (!id) return null;
  const holds = (workspaceId: string) => sessionsById[workspaceId]?.some((session) => session.id === id) ?? false;
  if (preferredWorkspaceId && holds(preferredWorkspaceId)) return preferredWorkspaceId;
  for (const workspaceId of Object.keys(sessionsById)) if (holds(workspaceId)) return workspaceId;
  return null;
}
