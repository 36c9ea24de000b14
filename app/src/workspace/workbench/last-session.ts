// The session last opened per workspace, kept in local storage as one JSON
// object (workspace id -> session id). Unreadable contents read as empty and
// storage failures are ignored: losing this memory only costs a click.
export const LAST_SESSION_STORAGE_KEY = 'tarnwell.workspace-last-session.v1';

type Storage = Pick<globalThis.Storage, 'getItem' | 'setItem'>;

function defaultStorage(): Storage | null {
  try {
    return typeof window !== 'undefined' ? window.localStorage : null;
  } catch {
    return null;
  }
}

/** The stored map with non-string entries dropped; empty when missing or unreadable. */
export function readLastSessionMap(storage: Storage | null = defaultStorage()): Record<string, string> {
  if (!storage) return {};
  let parsed: unknown;
  try {
    const raw = storage.getItem(LAST_SESSION_STORAGE_KEY);
    if (!raw) return {};
    parsed = JSON.parse(raw);
  } catch {
    return {};
  }
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return {};
  const map: Record<string, string> = {};
  for (const [key, value] of Object.entries(parsed)) if (typeof value === 'string') map[key] = value;
  return map;
}

function writeLastSessionMap(map: Record<string, string>, storage: Storage | null): void {
  try {
    storage?.setItem(LAST_SESSION_STORAGE_KEY, JSON.stringify(map));
  } catch {
    // storage full or unavailable: the memory is best effort
  }
}

export function lastSessionIdFor(workspaceId: string | null | undefined, storage: Storage | null = defaultStorage()): string | null {
  const id = workspaceId?.trim() ?? '';
  if (!id) return null;
  return readLastSessionMap(storage)[id]?.trim() || null;
}

export function rememberLastSessionId(workspaceId: string | null | undefined, sessionId: string | null | undefined, storage: Storage | null = defaultStorage()): void {
  const workspace = workspaceId?.trim() ?? '';
  const session = sessionId?.trim() ?? '';
  if (!workspace || !session) return;
  const map = readLastSessionMap(storage);
  if (map[workspace] === session) return;
  writeLastSessionMap({ ...map, [workspace]: session }, storage);
}

/** Drops the workspace's entry; with a session id, only when the entry is that session. */
export function forgetLastSessionId(workspaceId: string | null | undefined, sessionId?: string | null, storage: Storage | null = defaultStorage()): void {
  const workspace = workspaceId?.trim() ?? '';
  if (!workspace) return;
  const map = readLastSessionMap(storage);
  if (!(workspace in map)) return;
  const only = sessionId?.trim();
  if (only && map[workspace].trim() !== only) return;
  const { [workspace]: _dropped, ...rest } = map;
  writeLastSessionMap(rest, storage);
}
