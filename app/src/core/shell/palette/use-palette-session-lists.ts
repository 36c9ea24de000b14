// The session lists the palette searches: every listed workspace's that can be
// reached, asked for only while the palette searches sessions (the sidebar
// asks for the selected workspace and the opened groups alone). A workspace
// that cannot be reached is named with the reason, so a search that finds
// nothing there is not read as "no such session".
import { useQueries, type UseQueryResult } from '@tanstack/react-query';
import { useCallback, useMemo } from 'react';
import type { EngineInfo, WorkspaceInfo } from '@/clients/native/types';
import type { OpencodeSession } from '@/clients/opencode/sessions';
import { sessionsQuery } from '@/clients/queries/options';
import { isRemoteWorkspace, isWorkspaceUntrusted, workspaceConnectionOf, type WorkspaceConnection } from '@/clients/workspace-connection';
import { workspaceDisplayName } from '@/workspace/workspace-names';

export interface PaletteUnreachable {
  workspaceId: string;
  name: string;
  reason: string;
}

export interface PaletteSessionLists {
  sessionsById: Record<string, OpencodeSession[]>;
  unreachable: PaletteUnreachable[];
  loading: boolean;
}

export const unreachableReasons = {
  untrusted: '尚未信任',
  noAddress: '没有服务地址',
  noEngine: '引擎未运行',
  failed: '无法连接',
} as const;

/** Why a workspace's sessions cannot be asked for; null when they can. */
export function unreachableReason(workspace: WorkspaceInfo, engine: EngineInfo | null): string | null {
  if (workspaceConnectionOf(workspace, engine)) return null;
  if (isRemoteWorkspace(workspace)) return unreachableReasons.noAddress;
  if (isWorkspaceUntrusted(workspace)) return unreachableReasons.untrusted;
  return unreachableReasons.noEngine;
}

/** The line under the palette's session results: what is still read and which workspaces cannot be searched. */
export function paletteSessionsNote(lists: Pick<PaletteSessionLists, 'unreachable' | 'loading'>): string | null {
  const parts: string[] = [];
  if (lists.loading) parts.push('正在读取各工作区的会话…');
  if (lists.unreachable.length > 0) {
    parts.push(`无法搜索这些工作区的会话：${lists.unreachable.map((item) => `${item.name}（${item.reason}）`).join('、')}。`);
  }
  return parts.length > 0 ? parts.join(' ') : null;
}

const idle: PaletteSessionLists = { sessionsById: {}, unreachable: [], loading: false };

export function usePaletteSessionLists(
  active: boolean,
  workspaces: readonly WorkspaceInfo[],
  engine: EngineInfo | null,
  known: Record<string, OpencodeSession[]>,
): PaletteSessionLists {
  const { connections, unreachable } = useMemo(() => {
    const connections: WorkspaceConnection[] = [];
    const unreachable: PaletteUnreachable[] = [];
    if (!active) return { connections, unreachable };
    for (const workspace of workspaces) {
      const connection = workspaceConnectionOf(workspace, engine);
      if (connection) connections.push(connection);
      else unreachable.push({ workspaceId: workspace.id, name: workspaceDisplayName(workspace), reason: unreachableReason(workspace, engine) ?? unreachableReasons.failed });
    }
    return { connections, unreachable };
  }, [active, workspaces, engine]);
  const combine = useCallback(
    (results: UseQueryResult<OpencodeSession[]>[]): PaletteSessionLists => {
      if (!active) return idle;
      const sessionsById: Record<string, OpencodeSession[]> = {};
      const failed: PaletteUnreachable[] = [];
      let loading = false;
      results.forEach((result, index) => {
        const workspace = connections[index].workspace;
        // A host or engine that stopped since an earlier read offers nothing
        // from that read: its sessions cannot be opened, and it is named.
        if (result.isError) {
          failed.push({ workspaceId: workspace.id, name: workspaceDisplayName(workspace), reason: unreachableReasons.failed });
          return;
        }
        const sessions = result.data ?? known[workspace.id];
        if (sessions) sessionsById[workspace.id] = sessions;
        // A list read again may still be answered with a refusal.
        if (!sessions || result.isFetching) loading ||= result.isPending || result.isFetching;
      });
      return { sessionsById, unreachable: [...unreachable, ...failed], loading };
    },
    [active, connections, unreachable, known],
  );
  // A list that cannot be read is said so at once rather than asked again.
  return useQueries({ queries: connections.map((connection) => ({ ...sessionsQuery(connection), retry: false })), combine });
}
