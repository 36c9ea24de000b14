// Checks a remote Tarnwell host before it is added as a workspace: it must be
// healthy, accept the token and serve the wanted worker.
import type { OpencodeAuth } from '../opencode/client';
import { createTarnwellServerClient } from './client';
import { TarnwellServerError } from './request';
import { serverWorkspaceDirectory } from './scope';
import type { ServerWorkspaceItem } from './types';
import { normalizeDirectoryPath, normalizeServerUrl, serverBaseUrlOf, workspaceIdFromServerUrl, workspaceServerUrl } from './urls';

export interface RemoteHostInput {
  hostUrl: string;
  token?: string | null;
  workspaceId?: string | null;
  directoryHint?: string | null;
}

export interface RemoteConnection {
  hostUrl: string;
  workspace: ServerWorkspaceItem;
  opencodeBaseUrl: string;
  directory: string;
  auth: OpencodeAuth;
}

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

export async function connectRemoteServer({ hostUrl, token, workspaceId, directoryHint }: RemoteHostInput): Promise<RemoteConnection> {
  let host = normalizeServerUrl(hostUrl);
  if (!host) throw new Error('请填写远程工作区地址。');
  const idInUrl = workspaceIdFromServerUrl(host);
  if (idInUrl) host = serverBaseUrlOf(host);
  const preferredId = trimmed(workspaceId) || idInUrl || '';
  const accessToken = trimmed(token);
  const hint = normalizeDirectoryPath(directoryHint);
  const client = createTarnwellServerClient({ baseUrl: workspaceServerUrl(host, preferredId) ?? host, token: accessToken || undefined });

  try {
    const health = await client.health();
    if (!health?.ok) throw new Error('Corvina 服务器健康检查未通过。');
  } catch (error) {
    if (error instanceof TarnwellServerError && (error.status === 401 || error.status === 403)) {
      throw new Error(accessToken ? 'Corvina 服务器拒绝了访问令牌。' : 'Corvina 服务器需要访问令牌。');
    }
    if (error instanceof Error) throw error;
    throw new Error('无法连接 Corvina 服务器。');
  }
  if (!accessToken) throw new Error('Corvina 服务器需要访问令牌。');

  let answer;
  try {
    answer = await client.listWorkspaces();
  } catch (error) {
    if (error instanceof TarnwellServerError && (error.status === 401 || error.status === 403)) {
      throw new Error('Corvina 服务器拒绝了访问令牌。');
    }
    throw error;
  }
  const items = Array.isArray(answer?.items) ? answer.items : [];
  let item: ServerWorkspaceItem | undefined;
  if (preferredId) {
    item = items.find((candidate) => trimmed(candidate.id) === preferredId);
    if (!item) throw new Error('在该主机上找不到这个 Corvina 工作区。');
  } else if (hint) {
    item = items.find((candidate) => serverWorkspaceDirectory(candidate) === hint);
  }
  item ??= items[0];
  const id = trimmed(item?.id);
  if (!item || !id) throw new Error('Corvina 服务器没有返回任何工作区。');
  const workerUrl = (workspaceServerUrl(host, id) ?? host).replace(/\/+$/, '');
  return {
    hostUrl: host,
    workspace: item,
    opencodeBaseUrl: `${workerUrl}/opencode`,
    directory: trimmed(item.opencode?.directory) || trimmed(item.directory) || '',
    auth: { token: accessToken, mode: 'tarnwell' },
  };
}
