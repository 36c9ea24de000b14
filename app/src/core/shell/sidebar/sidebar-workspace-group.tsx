import { ChevronDown, ChevronRight, ChevronUp, Cloud, Ellipsis, Folder, FolderOpen, FolderX, Boxes, Pencil, Plus, RefreshCw, Share2, Square, Trash2 } from 'lucide-react';

import { memo } from 'react';

import type { OpencodeSession } from '@/clients/opencode/sessions';
import { cn } from '@/lib/cn';
import { InlineSpinner } from '@/ui/inline-spinner';
import { DeferredMenu } from '@/ui/deferred-menu';
import { workspaceDisplayName } from '@/workspace/workspace-names';
import { isRemoteWorkspace, isSandboxWorkspace, isWorkspaceFolderMissing, pendingTrustItems, type ConnectionStatus } from '@/clients/workspace-connection';
import type { ShellOperations } from '../shell-operations';
import { revealInFileManagerLabel } from './reveal-label';
import { DEFAULT_PREVIEW_COUNT, visibleRootSessions, type SidebarWorkspaceGroupModel } from './sidebar-groups';
import { SidebarSessionItem } from './sidebar-session-item';

export interface SidebarWorkspaceGroupProps {
  group: SidebarWorkspaceGroupModel;
  open: boolean;
  busy: boolean;
  previewCount: number | undefined;
  connection: ConnectionStatus;
  statusById: Record<string, string>;
  activeSessionId: string | null;
  operations: ShellOperations;
  onToggle: (workspaceId: string, open: boolean) => void;
  onPreviewCount: (workspaceId: string, count: number | undefined) => void;
}

/**
 * Whether a group draws the same with `next` as with `prev`. The session
 * statuses and the active session only show in a group that lists sessions:
 * with hundreds of workspaces listed, every status event or route change
 * would otherwise draw every group again. The session tree follows from the
 * sessions and their statuses, so it is not compared itself.
 */
export function sameGroupProps(prev: SidebarWorkspaceGroupProps, next: SidebarWorkspaceGroupProps): boolean {
  const a = prev.group;
  const b = next.group;
  if (a.workspace !== b.workspace || a.sessions !== b.sessions || a.isActivationTarget !== b.isActivationTarget || a.isSelected !== b.isSelected || a.sessionListLoading !== b.sessionListLoading || a.sessionListUnavailable !== b.sessionListUnavailable) {
    return false;
  }
  if (
    prev.open !== next.open ||
    prev.busy !== next.busy ||
    prev.previewCount !== next.previewCount ||
    prev.connection !== next.connection ||
    prev.operations !== next.operations ||
    prev.onToggle !== next.onToggle ||
    prev.onPreviewCount !== next.onPreviewCount
  ) {
    return false;
  }
  if ((b.sessions?.length ?? 0) === 0) return true;
  return prev.statusById === next.statusById && prev.activeSessionId === next.activeSessionId;
}

export const SidebarWorkspaceGroup = memo(function SidebarWorkspaceGroup({ group, open, busy, previewCount, connection, statusById, activeSessionId, operations, onToggle, onPreviewCount }: SidebarWorkspaceGroupProps) {
  const { workspace, tree, sessions, sessionListLoading, isActivationTarget } = group;
  const name = workspaceDisplayName(workspace);
  const remote = isRemoteWorkspace(workspace);
  const count = previewCount ?? DEFAULT_PREVIEW_COUNT;
  const visible = visibleRootSessions(tree, count, group.isSelected ? activeSessionId : null);
  const rootCount = tree.roots.length;
  const folderMissing = isWorkspaceFolderMissing(workspace);
  const untrusted = pendingTrustItems(workspace);
  const LeadIcon = isSandboxWorkspace(workspace) ? Boxes : remote ? Cloud : folderMissing ? FolderX : open ? FolderOpen : Folder;
  // A list OpenCode answered (even an empty one) is shown as it is; only the first load waits.
  const awaitingFirstList = sessionListLoading && sessions === null;
  const openSession = (session: OpencodeSession) => void operations.openSession(workspace.id, session.id);
  return (
    <div className="flex flex-col" data-workspace-id={workspace.id} data-selected={group.isSelected || undefined} data-connection={connection.status}>
      <div className="group flex items-center rounded-md pr-1 hover:bg-accent">
        <button type="button" className="peer flex min-w-0 flex-1 items-center gap-2 px-2 py-1.5 text-left text-sm" title={name} aria-expanded={open} onClick={() => onToggle(workspace.id, !open)}>
          <span className="relative size-4 shrink-0">
            <LeadIcon className={cn('size-4 group-hover:hidden group-focus-within:hidden', folderMissing && 'text-destructive')} aria-hidden />
            <ChevronRight className={cn('hidden size-4 group-hover:block group-focus-within:block', open && 'rotate-90')} aria-hidden />
          </span>
          <span className="truncate font-medium">{name}</span>
          {(sessionListLoading && sessions && sessions.length > 0) || isActivationTarget ? <InlineSpinner label="正在刷新线程" className="size-3" /> : null}
        </button>
        <DeferredMenu
          label="工作区操作"
          className="rounded p-1 opacity-0 hover:bg-background group-hover:opacity-100 focus-visible:opacity-100"
          trigger={<Ellipsis className="size-3.5" aria-hidden />}
        >
          {({ MenuContent, MenuItem, MenuSeparator }) => (
            <MenuContent align="end">
              <MenuItem disabled={busy} onClick={() => void operations.newSessionIn(workspace.id)}><Plus aria-hidden />新建线程</MenuItem>
              <MenuSeparator />
              <MenuItem disabled={busy} onClick={() => operations.renameWorkspace(workspace)}><Pencil aria-hidden />编辑名称</MenuItem>
              <MenuItem disabled={busy} onClick={() => operations.shareWorkspace(workspace.id)}><Share2 aria-hidden />共享工作区</MenuItem>
              {!remote && workspace.path?.trim() ? (
                <MenuItem disabled={busy} onClick={() => void operations.revealWorkspace(workspace)}><FolderOpen aria-hidden />{revealInFileManagerLabel()}</MenuItem>
              ) : null}
              {remote && connection.status === 'error' ? (
                <MenuItem disabled={busy} onClick={() => operations.recoverWorkspace(workspace.id)}><RefreshCw aria-hidden />恢复连接</MenuItem>
              ) : null}
              {remote ? <MenuItem disabled={busy} onClick={() => operations.testWorkspaceConnection(workspace.id)}><Cloud aria-hidden />测试连接</MenuItem> : null}
              {remote && !isSandboxWorkspace(workspace) ? <MenuItem disabled={busy} onClick={() => operations.editConnection(workspace)}><Pencil aria-hidden />编辑连接</MenuItem> : null}
              {isSandboxWorkspace(workspace) ? <MenuItem disabled={busy} onClick={() => operations.stopSandbox(workspace.id)}><Square aria-hidden />停止沙盒</MenuItem> : null}
              <MenuSeparator />
              <MenuItem destructive disabled={busy} onClick={() => operations.removeWorkspace(workspace)}><Trash2 aria-hidden />移除工作区</MenuItem>
            </MenuContent>
          )}
        </DeferredMenu>
      </div>
      {remote && connection.status === 'error' ? (
        // A worker that cannot be reached says so where it is listed, open or not; "恢复连接" and "测试连接" are in its menu.
        <div className="truncate py-1 pl-6 pr-2 text-xs text-destructive" role="status" data-testid="workspace-connection-error" title={connection.message ?? undefined}>
          未连接{connection.message ? `：${connection.message}` : ''}
        </div>
      ) : null}
      {untrusted.length > 0 ? (
        // Shown open or not: the workspace's engine does not start until the user trusts what it runs.
        <div className="flex flex-col gap-1 py-1 pl-6 pr-2 text-xs" role="status" data-testid="workspace-untrusted">
          <span className="text-amber-700 dark:text-amber-400">尚未信任，引擎未启动：此工作区包含会运行或发送内容的配置。</span>
          <ul className="list-disc pl-4 font-mono text-muted-foreground">
            {untrusted.slice(0, 3).map((item) => (
              <li key={item} className="truncate" title={item}>{item}</li>
            ))}
            {untrusted.length > 3 ? <li>… {untrusted.length - 3}</li> : null}
          </ul>
          <button type="button" className="self-start rounded-md border px-2 py-0.5 hover:bg-accent" disabled={busy} onClick={() => operations.trustWorkspace(workspace.id)}>
            信任并启动
          </button>
        </div>
      ) : null}
      {open ? (
        <div className="flex flex-col pl-4">
          {folderMissing ? (
            <div className="px-2 py-1 text-xs text-destructive" role="status" data-testid="workspace-folder-missing" title={workspace.path ?? undefined}>
              文件夹不存在，请恢复它或移除此工作区。
            </div>
          ) : null}
          {connection.status === 'connecting' ? <div className="flex items-center gap-2 px-2 py-1 text-xs text-muted-foreground"><InlineSpinner className="size-3" />正在连接工作区</div> : null}
          {awaitingFirstList && !isActivationTarget ? (
            <div className="flex flex-col gap-1 px-2 py-1 text-xs text-muted-foreground">
              正在加载线程
              {[0, 1, 2].map((i) => <span key={i} className="h-4 animate-pulse rounded bg-muted" />)}
            </div>
          ) : null}
          {sessions === null && !sessionListLoading && group.sessionListUnavailable ? (
            <div className="px-2 py-1 text-xs text-muted-foreground" role="status" data-testid="workspace-sessions-unavailable">
              {group.sessionListUnavailable}
            </div>
          ) : null}
          {visible.map((session) => (
            <SidebarSessionItem
              key={session.id}
              session={session}
              status={statusById[session.id]}
              activeTree={tree.activeIds.has(session.id)}
              isActive={session.id === activeSessionId}
              onOpen={openSession}
              onRename={operations.renameSession}
              onDelete={operations.deleteSession}
            />
          ))}
          {rootCount === 0 && !awaitingFirstList && !isActivationTarget && !folderMissing && untrusted.length === 0 ? (
            <button type="button" className="flex items-center gap-2 rounded-md px-2 py-1 text-left text-sm text-muted-foreground hover:bg-accent" onClick={() => void operations.newSessionIn(workspace.id)}>
              <Plus className="size-3.5" aria-hidden />新建会话
            </button>
          ) : null}
          {rootCount > count ? (
            <button type="button" className="flex items-center gap-1 px-2 py-1 text-xs text-muted-foreground hover:text-foreground" onClick={() => onPreviewCount(workspace.id, rootCount)}>
              <ChevronDown className="size-3" aria-hidden />展示更多
            </button>
          ) : null}
          {count > DEFAULT_PREVIEW_COUNT && rootCount > 0 && rootCount <= count ? (
            <button type="button" className="flex items-center gap-1 px-2 py-1 text-xs text-muted-foreground hover:text-foreground" onClick={() => onPreviewCount(workspace.id, undefined)}>
              <ChevronUp className="size-3" aria-hidden />收起
            </button>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}, sameGroupProps);
