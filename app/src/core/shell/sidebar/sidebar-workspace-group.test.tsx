import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

import type { WorkspaceInfo } from '@/clients/native/types';
import type { OpencodeSession } from '@/clients/opencode/sessions';
import { idleConnectionStatus, type ConnectionStatus } from '@/clients/workspace-connection';
import { TooltipProvider } from '@/ui/tooltip';
import type { ShellOperations } from '../shell-operations';
import { buildSessionTree } from './session-tree';
import { sameGroupProps, SidebarWorkspaceGroup, type SidebarWorkspaceGroupProps } from './sidebar-workspace-group';

const operations = new Proxy({}, { get: () => vi.fn() }) as unknown as ShellOperations;

function renderGroup(workspace: WorkspaceInfo, sessions: OpencodeSession[] | null, sessionListLoading: boolean, connection: ConnectionStatus = idleConnectionStatus, open = true, sessionListUnavailable: string | null = null) {
  const group = { workspace, sessions, tree: buildSessionTree(sessions ?? [], {}), isActivationTarget: false, isSelected: true, sessionListLoading, sessionListUnavailable };
  render(
    <TooltipProvider>
      <SidebarWorkspaceGroup
        group={group}
        open={open}
        busy={false}
        previewCount={undefined}
        connection={connection}
        statusById={{}}
        activeSessionId={null}
        operations={operations}
        onToggle={() => {}}
        onPreviewCount={() => {}}
      />
    </TooltipProvider>,
  );
}

const local: WorkspaceInfo = { id: 'w1', name: 'demo', path: '/tmp/demo', workspaceType: 'local' };

describe('SidebarWorkspaceGroup', () => {
  it.each([
    ['an empty list OpenCode answered, refetching', [], true, { loading: false, empty: true }],
    ['an empty list OpenCode answered', [], false, { loading: false, empty: true }],
    ['no answer yet', null, true, { loading: true, empty: false }],
  ] as const)('%s', (_name, sessions, loading, want) => {
    renderGroup(local, sessions as OpencodeSession[] | null, loading);
    expect(screen.queryByText('正在加载线程') !== null).toBe(want.loading);
    expect(screen.queryByRole('button', { name: '新建会话' }) !== null).toBe(want.empty);
  });

  it('opens and closes while a switch runs', () => {
    const onToggle = vi.fn();
    const group = { workspace: local, sessions: [], tree: buildSessionTree([], {}), isActivationTarget: false, isSelected: false, sessionListLoading: false, sessionListUnavailable: null };
    render(
      <TooltipProvider>
        <SidebarWorkspaceGroup group={group} open={false} busy previewCount={undefined} connection={idleConnectionStatus} statusById={{}} activeSessionId={null} operations={operations} onToggle={onToggle} onPreviewCount={() => {}} />
      </TooltipProvider>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'demo' }));
    expect(onToggle).toHaveBeenCalledWith('w1', true);
  });

  it.each([
    ['no list, and why', null, false, '引擎未运行，无法列出线程。', '引擎未运行，无法列出线程。'],
    ['a list still being read', null, true, '引擎未运行，无法列出线程。', null],
    ['the last list it had', [{ id: 's1', title: 'Plan', time: { created: 1, updated: 1 } }], false, '引擎没有响应，无法列出线程。', null],
  ] as const)('an opened group that cannot list its sessions: %s', (_name, sessions, loading, why, shown) => {
    renderGroup(local, sessions as unknown as OpencodeSession[] | null, loading, idleConnectionStatus, true, why);
    expect(screen.queryByTestId('workspace-sessions-unavailable')?.textContent ?? null).toBe(shown);
  });

  it('says when the folder is gone, and offers no new session there', () => {
    renderGroup({ ...local, pathMissing: true }, [], false);
    expect(screen.getByTestId('workspace-folder-missing')).toHaveTextContent('文件夹不存在');
    expect(screen.queryByRole('button', { name: '新建会话' })).toBeNull();
  });

  it.each([
    ['a remote worker that failed', { workspaceType: 'remote', remoteType: 'tarnwell' }, 'error', '沙盒已停止。', '未连接：沙盒已停止。'],
    ['a remote worker that is connected', { workspaceType: 'remote', remoteType: 'tarnwell' }, 'connected', null, null],
    ['a local workspace', { workspaceType: 'local' }, 'error', 'boom', null],
  ] as const)('connection failure row, also while collapsed: %s', (_name, kind, status, message, shown) => {
    renderGroup({ id: 'w2', name: 'box', ...kind }, [], false, { status, message, checkedAt: 1 }, false);
    expect(screen.queryByTestId('workspace-connection-error')?.textContent ?? null).toBe(shown);
  });
});

describe('SidebarWorkspaceGroup redraws', () => {
  const session = { id: 's1', title: 'Plan the release', time: { created: 1, updated: 1 } } as OpencodeSession;
  const onToggle = () => {};
  const onPreviewCount = () => {};
  const noStatus: Record<string, string> = {};
  const none: OpencodeSession[] = [];
  function props(sessions: OpencodeSession[] | null, change: Partial<SidebarWorkspaceGroupProps> = {}): SidebarWorkspaceGroupProps {
    const statusById = change.statusById ?? noStatus;
    return {
      group: { workspace: local, sessions, tree: buildSessionTree(sessions ?? [], statusById), isActivationTarget: false, isSelected: true, sessionListLoading: false, sessionListUnavailable: null },
      open: true,
      busy: false,
      previewCount: undefined,
      connection: idleConnectionStatus,
      statusById,
      activeSessionId: null,
      operations,
      onToggle,
      onPreviewCount,
      ...change,
    };
  }
  const listed = [session];
  const connected: ConnectionStatus = { status: 'connected', message: null, checkedAt: 1 };

  // With hundreds of workspaces listed, a group draws again only when what it shows changes.
  it.each([
    ['the same group built again', props(listed), props(listed), true],
    ['a status change, no sessions listed', props(none), props(none, { statusById: { other: 'running' } }), true],
    ['another active session, no sessions listed', props(null), props(null, { activeSessionId: 'other' }), true],
    ['a status change of a listed session', props(listed), props(listed, { statusById: { s1: 'running' } }), false],
    ['another active session, sessions listed', props(listed), props(listed, { activeSessionId: 's1' }), false],
    ['a new session list', props(listed), props([session, { ...session, id: 's2' }]), false],
    ['closed', props(listed), props(listed, { open: false }), false],
    ['connected', props(none), props(none, { connection: connected }), false],
    ['an activation under way', props(none), props(none, { busy: true }), false],
    ['more sessions shown', props(listed), props(listed, { previewCount: 20 }), false],
  ])('%s', (_name, prev, next, same) => {
    expect(sameGroupProps(prev, next)).toBe(same);
  });

  it('shows a listed session running and active once the list tells it', () => {
    const { rerender } = render(
      <TooltipProvider>
        <SidebarWorkspaceGroup {...props(listed)} />
      </TooltipProvider>,
    );
    expect(screen.queryByLabelText('运行中')).toBeNull();
    rerender(
      <TooltipProvider>
        <SidebarWorkspaceGroup {...props(listed, { statusById: { s1: 'running' }, activeSessionId: 's1' })} />
      </TooltipProvider>,
    );
    expect(screen.getByLabelText('运行中')).toBeInTheDocument();
    expect(screen.getByText('Plan the release').closest('[data-active]')).not.toBeNull();
  });
});
