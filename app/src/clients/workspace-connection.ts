import type { EngineInfo, WorkspaceInfo, WorkspaceList } from './native/types';

export interface WorkspaceConnection {
  workspace: WorkspaceInfo;
  baseUrl: string;
  directory: string | null;
  auth: { kind: 'basic'; username: string; password: string } | { kind: 'bearer'; token: string } | null;
}

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

export function isRemoteWorkspace(workspace: WorkspaceInfo): boolean {
  return workspace.workspaceType === 'remote';
}

export function resolveWorkspaceConnection(
  list: WorkspaceList | null | undefined,
  engine: EngineInfo | null | undefined,
  storedSelectedId: string | null | undefined,
): WorkspaceConnection | null {
  const workspaces = list?.workspaces ?? [];
  if (workspaces.length === 0) return null;
  const wanted = trimmed(storedSelectedId) || trimmed(list?.selectedId) || trimmed(list?.activeId);
  const workspace = workspaces.find((item) => item.id === wanted) ?? workspaces[0];
  if (isRemoteWorkspace(workspace)) {
    const baseUrl = trimmed(workspace.baseUrl);
    if (!baseUrl) return null;
    const token = trimmed(workspace.tarnwellToken);
    return { workspace, baseUrl, directory: trimmed(workspace.directory) || null, auth: token ? { kind: 'bearer', token } : null };
  }
  const baseUrl = trimmed(engine?.baseUrl);
  if (!baseUrl) return null;
  const username = trimmed(engine?.opencodeUsername);
  const password = trimmed(engine?.opencodePassword);
  return {
    workspace,
    baseUrl,
    directory: trimmed(workspace.path) || null,
    auth: username && password ? { kind: 'basic', username, password } : null,
  };
}
