// The few OpenCode reads the frame needs until the full client lands.
import { hostBridge } from '@/core/bridge/host';
import type { WorkspaceConnection } from '../workspace-connection';

export interface OpencodeSession {
  id: string;
  title?: string | null;
  slug?: string | null;
  parentID?: string | null;
  time?: { created?: number; updated?: number };
  [key: string]: unknown;
}

function headers(connection: WorkspaceConnection): Record<string, string> {
  const out: Record<string, string> = { Accept: 'application/json' };
  if (connection.directory) out['x-opencode-directory'] = encodeURIComponent(connection.directory);
  if (connection.auth?.kind === 'basic') out.Authorization = `Basic ${btoa(`${connection.auth.username}:${connection.auth.password}`)}`;
  if (connection.auth?.kind === 'bearer') out.Authorization = `Bearer ${connection.auth.token}`;
  return out;
}

export async function listSessions(connection: WorkspaceConnection): Promise<OpencodeSession[]> {
  const bridge = hostBridge();
  const doFetch = bridge ? bridge.fetch.bind(bridge) : globalThis.fetch.bind(globalThis);
  const url = new URL('/session', connection.baseUrl);
  if (connection.directory) url.searchParams.set('directory', connection.directory);
  const response = await doFetch(url.toString(), { headers: headers(connection), signal: AbortSignal.timeout(15_000) });
  if (!response.ok) throw new Error(`Failed to list sessions (${response.status}).`);
  const body = (await response.json()) as unknown;
  const sessions = Array.isArray(body) ? (body as OpencodeSession[]) : [];
  const updated = (session: OpencodeSession) => session.time?.updated ?? session.time?.created ?? 0;
  return [...sessions].sort((a, b) => updated(b) - updated(a)).slice(0, 200);
}
