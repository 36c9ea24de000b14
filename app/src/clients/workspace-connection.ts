// Where a workspace's OpenCode server is and how to authenticate to it, the
// per-workspace connection status, and the texts that describe it.
import type { EngineInfo, WorkspaceInfo, WorkspaceList } from './native/types';
import type { OpencodeAuth } from './opencode/client';

export interface WorkspaceConnection {
  workspace: WorkspaceInfo;
  baseUrl: string;
  directory: string | null;
  auth: OpencodeAuth | null;
}

export interface ConnectionStatus {
  status: 'idle' | 'connecting' | 'connected' | 'error';
  message: string | null;
  checkedAt: number | null;
}

export type ConnectionStatusMap = Record<string, ConnectionStatus>;

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

export function isRemoteWorkspace(workspace: WorkspaceInfo): boolean {
  return workspace.workspaceType === 'remote';
}

/** A local workspace whose folder the core found missing (moved or deleted). */
export function isWorkspaceFolderMissing(workspace: WorkspaceInfo | null | undefined): boolean {
  return Boolean(workspace && !isRemoteWorkspace(workspace) && workspace.pathMissing === true);
}

/** What an imported local workspace would run before the user trusts it; [] once trusted. */
export function pendingTrustItems(workspace: WorkspaceInfo | null | undefined): string[] {
  if (!workspace || isRemoteWorkspace(workspace) || !Array.isArray(workspace.pendingTrust)) return [];
  return workspace.pendingTrust.filter((item): item is string => typeof item === 'string');
}

export function isWorkspaceUntrusted(workspace: WorkspaceInfo | null | undefined): boolean {
  return pendingTrustItems(workspace).length > 0;
}

export const untrustedWorkspaceText = '工作区尚未信任：它包含会运行或发送内容的配置，引擎未启动。';

export function missingFolderText(workspace: WorkspaceInfo): string {
  return `工作区文件夹不存在：${workspace.path?.trim() ?? ''}`;
}

/** One workspace's connection, or null when its server has no address yet. */
export function workspaceConnectionOf(workspace: WorkspaceInfo, engine: EngineInfo | null | undefined): WorkspaceConnection | null {
  if (isRemoteWorkspace(workspace)) {
    const baseUrl = trimmed(workspace.baseUrl);
    if (!baseUrl) return null;
    const token = trimmed(workspace.tarnwellToken);
    const auth: OpencodeAuth | null = workspace.remoteType === 'tarnwell' && token ? { token, mode: 'tarnwell' } : null;
    return { workspace, baseUrl, directory: trimmed(workspace.directory) || null, auth };
  }
  // Any request naming the folder makes OpenCode load what it configures:
  // none goes there before the user trusts it.
  if (isWorkspaceUntrusted(workspace)) return null;
  const baseUrl = trimmed(engine?.baseUrl);
  if (!baseUrl) return null;
  const username = trimmed(engine?.opencodeUsername);
  const password = trimmed(engine?.opencodePassword);
  return {
    workspace,
    baseUrl,
    directory: trimmed(workspace.path) || null,
    auth: username && password ? { username: engine!.opencodeUsername!, password: engine!.opencodePassword! } : null,
  };
}

/** The chosen workspace's connection: the preferred id, else the list's selection, else the first. */
export function resolveWorkspaceConnection(
  list: WorkspaceList | null | undefined,
  engine: EngineInfo | null | undefined,
  preferredId?: string | null,
): WorkspaceConnection | null {
  const workspace = resolveSelectedWorkspace(list, preferredId);
  return workspace ? workspaceConnectionOf(workspace, engine) : null;
}

/** The chosen workspace, picked as `resolveWorkspaceConnection` picks it. */
export function resolveSelectedWorkspace(list: WorkspaceList | null | undefined, preferredId?: string | null): WorkspaceInfo | null {
  const workspaces = list?.workspaces ?? [];
  if (workspaces.length === 0) return null;
  const id = trimmed(preferredId) || trimmed(list?.selectedId) || trimmed(list?.activeId) || workspaces[0].id;
  return workspaces.find((item) => item.id === id) ?? workspaces[0];
}

// Connection status

export const idleConnectionStatus: ConnectionStatus = Object.freeze({ status: 'idle', message: null, checkedAt: null }) as ConnectionStatus;

export function isSandboxWorkspace(workspace: WorkspaceInfo | null | undefined): boolean {
  if (!workspace) return false;
  return workspace.sandboxBackend === 'docker' || trimmed(workspace.sandboxRunId) !== '' || trimmed(workspace.sandboxContainerName) !== '';
}

export function connectionStatusFor(map: ConnectionStatusMap, workspaceId: string | null | undefined): ConnectionStatus {
  const id = trimmed(workspaceId);
  return (id && map[id]) || idleConnectionStatus;
}

export function withConnectionStatus(
  map: ConnectionStatusMap,
  workspaceId: string | null | undefined,
  change: Partial<Omit<ConnectionStatus, 'checkedAt'>>,
  now: number = Date.now(),
): ConnectionStatusMap {
  const id = trimmed(workspaceId);
  if (!id) return map;
  return { ...map, [id]: { ...(map[id] ?? idleConnectionStatus), ...change, checkedAt: now } };
}

/** Drops statuses of workspaces no longer listed; the same map when nothing goes. */
export function pruneConnectionStatuses(map: ConnectionStatusMap, workspaces: readonly WorkspaceInfo[]): ConnectionStatusMap {
  const ids = new Set(workspaces.map((workspace) => workspace.id));
  const kept = Object.entries(map).filter(([id]) => ids.has(id));
  return kept.length === Object.keys(map).length ? map : Object.fromEntries(kept);
}

// Texts

export interface ConnectionDescription {
  shortLabel: string;
  title: string;
  detail: string;
  tone: 'neutral' | 'warning' | 'success' | 'error';
  recoverable: boolean;
  testLabel: string;
}

type Kind = 'sandbox' | 'remote' | 'local';
type Texts = { shortLabel: string; tone: ConnectionDescription['tone']; title: Record<Kind, string>; detail: Record<Kind, string> };

const TEXTS: Record<'connecting' | 'connected' | 'error' | 'idle', Texts> = {
  connecting: {
    shortLabel: '检查中',
    tone: 'warning',
    title: { sandbox: '正在检查沙盒连接', remote: '正在检查远程连接', local: '正在检查本地运行时' },
    detail: {
      sandbox: '正在测试 Docker worker 及其 Corvina 运行时。',
      remote: '正在测试已保存的 Corvina 地址和令牌。',
      local: '正在等待本地运行时响应。',
    },
  },
  connected: {
    shortLabel: '已连接',
    tone: 'success',
    title: { sandbox: '沙盒连接正常', remote: '远程连接正常', local: '本地运行时正常' },
    detail: {
      sandbox: '基于 Docker 的 worker 已响应最近一次健康检查。',
      remote: '已保存的远程地址和令牌已响应最近一次健康检查。',
      local: '本地运行时已响应最近一次健康检查。',
    },
  },
  error: {
    shortLabel: '不可用',
    tone: 'error',
    title: { sandbox: '沙盒连接不可用', remote: '远程连接不可用', local: '本地运行时需要处理' },
    detail: { sandbox: '无法连接到沙盒 worker。', remote: '无法连接到已保存的远程地址或令牌。', local: '无法连接到本地运行时。' },
  },
  idle: {
    shortLabel: '未检查',
    tone: 'neutral',
    title: { sandbox: '沙盒连接尚未检查', remote: '远程连接尚未检查', local: '本地运行时空闲' },
    detail: {
      sandbox: '在依赖沙盒 worker 前，请先执行一次连接测试。',
      remote: '请执行一次连接测试以验证已保存的地址和令牌。',
      local: '请选择或重新加载工作区以验证其运行时。',
    },
  },
};

export function describeWorkspaceConnection(
  workspace: WorkspaceInfo | null | undefined,
  status: ConnectionStatus | null | undefined,
): ConnectionDescription {
  if (!workspace) {
    return {
      shortLabel: '不可用',
      title: '未选择工作区',
      detail: '选择一个工作区以查看其运行时连接状态。',
      tone: 'neutral',
      recoverable: false,
      testLabel: '测试连接',
    };
  }
  const remote = isRemoteWorkspace(workspace);
  const kind: Kind = remote && isSandboxWorkspace(workspace) ? 'sandbox' : remote ? 'remote' : 'local';
  const state = status?.status ?? 'idle';
  const texts = TEXTS[state in TEXTS ? (state as keyof typeof TEXTS) : 'idle'];
  const message = trimmed(status?.message);
  return {
    shortLabel: texts.shortLabel,
    title: texts.title[kind],
    detail: state === 'error' && message ? message : texts.detail[kind],
    tone: texts.tone,
    recoverable: remote && state === 'error',
    testLabel: state === 'connected' ? '重新检查连接' : '测试连接',
  };
}
