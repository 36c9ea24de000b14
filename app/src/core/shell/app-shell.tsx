import { useNavigate, useRouterState } from '@tanstack/react-router';
import { useCallback, useMemo, useState, type ReactNode } from 'react';

import type { WorkspaceInfo } from '@/clients/native/types';
import type { OpencodeSession } from '@/clients/opencode/sessions';
import { sessionListTitle } from '@/lib/session-title';
import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { workspaceDisplayName, workspaceRenameInitialValue } from '@/workspace/workspace-names';
import { isNewSessionPath, settingsSectionFromPath } from '../routes/path-helpers';
import { useStartupMark } from '../startup/startup-marks';
import { ConfirmDialog } from './confirm-dialog';
import { CommandPalette, usePreloadShellDialogs, WorkerDialogs, WorkspaceShareDialog } from './on-demand-dialogs';
import type { PaletteItem, PaletteMode } from './palette/palette-items';
import { useActiveSession, usePaletteItems } from './palette/use-palette-items';
import { ReloadBanner } from './reload/reload-banner';
import { RenameDialog } from './rename-dialog';
import { ShellAccountFooter } from './sidebar/shell-account-footer';
import { SidebarFrame } from './sidebar/sidebar-frame';
import { SidebarPrimaryActions } from './sidebar/sidebar-primary-actions';
import { SidebarWorkspaceList } from './sidebar/sidebar-workspace-list';
import { usePaletteShortcut } from './use-palette-shortcut';
import { useShellOperations } from './use-shell-operations';
import { startFrameDrag } from './window-drag';

interface PaletteState {
  open: boolean;
  mode: PaletteMode;
  query: string;
}

const closedPalette: PaletteState = { open: false, mode: 'root', query: '' };

export function AppShell({ children }: { children: ReactNode }) {
  const workbench = useWorkbench();
  const navigate = useNavigate();
  const pathname = useRouterState({ select: (s) => s.location.pathname });
  const [palette, setPalette] = useState<PaletteState>(closedPalette);
  const [renamingWorkspace, setRenamingWorkspace] = useState<WorkspaceInfo | null>(null);
  const [renamingSession, setRenamingSession] = useState<OpencodeSession | null>(null);
  const [removingWorkspace, setRemovingWorkspace] = useState<WorkspaceInfo | null>(null);
  const [deletingSession, setDeletingSession] = useState<OpencodeSession | null>(null);
  const { activeId, activeSession } = useActiveSession(pathname);
  const { items, note: paletteNote } = usePaletteItems(palette.mode, pathname);

  const openPalette = useCallback(() => setPalette({ open: true, mode: 'root', query: '' }), []);
  usePaletteShortcut(useCallback(() => setPalette((p) => (p.open ? closedPalette : { open: true, mode: 'root', query: '' })), []));
  const dialogs = useMemo(
    () => ({ openPalette, renameWorkspace: setRenamingWorkspace, renameSession: setRenamingSession, removeWorkspace: setRemovingWorkspace, deleteSession: setDeletingSession }),
    [openPalette],
  );
  const operations = useShellOperations(dialogs);
  useStartupMark('shell');
  usePreloadShellDialogs();

  const choose = (item: PaletteItem) => {
    if (item.kind === 'session') {
      setPalette(closedPalette);
      void operations.openSession(item.workspaceId, item.sessionId);
      return;
    }
    if (item.disabled) return;
    if (item.id === 'action:sessions') setPalette({ open: true, mode: 'sessions', query: '' });
    else if (item.id === 'action:new-session') void operations.newSession().finally(() => setPalette(closedPalette));
    else if (item.id === 'action:rename-session') {
      setRenamingSession(activeSession);
      setPalette(closedPalette);
    } else if (item.id === 'action:model' || item.id === 'action:provider') {
      void navigate({ to: '/settings/$section', params: { section: 'general' } });
      setPalette(closedPalette);
    }
  };

  const sidebar = (
    <>
      <div className="workbench-shell__sidebar-header flex flex-col gap-2 pb-2 pt-2">
        <div className="workbench-shell__sidebar-titlebar-spacer" />
        <SidebarPrimaryActions
          canCreateSession={workbench.selectedWorkspace !== null}
          newSessionActive={isNewSessionPath(pathname)}
          settingsSection={settingsSectionFromPath(pathname)}
          onNewSession={() => void operations.newSession()}
          onSearch={openPalette}
          onOpenSection={(section) => operations.openSettings(section)}
        />
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto">
        <SidebarWorkspaceList operations={operations} activeSessionId={activeId} />
      </div>
      <ShellAccountFooter operations={operations} currentVersion={workbench.buildInfo?.version} />
    </>
  );

  return (
    <>
      <ReloadBanner />
      <WorkspaceShareDialog />
      <WorkerDialogs />
      <CommandPalette
        open={palette.open}
        mode={palette.mode}
        query={palette.query}
        items={items}
        note={paletteNote}
        onOpenChange={(open) => setPalette(open ? { open: true, mode: 'root', query: '' } : closedPalette)}
        onQueryChange={(query) => setPalette((p) => ({ ...p, query }))}
        onBackToRoot={() => setPalette({ open: true, mode: 'root', query: '' })}
        onChoose={choose}
      />
      <SidebarFrame sidebar={sidebar} onMouseDown={startFrameDrag}>
        {children}
      </SidebarFrame>
      <RenameDialog
        open={renamingWorkspace !== null}
        title="重命名工作区"
        description="更新桌面工作台中显示的工作区名称。"
        label="显示名称"
        placeholder="工作区名称"
        confirmLabel="保存工作区"
        initialValue={renamingWorkspace ? workspaceRenameInitialValue(renamingWorkspace) : ''}
        busy={workbench.workspaceBusy}
        onCancel={() => setRenamingWorkspace(null)}
        onSubmit={(value) => {
          if (!renamingWorkspace) return;
          workbench.renameWorkspaceDisplayName(renamingWorkspace.id, value || null).then(() => setRenamingWorkspace(null), () => undefined);
        }}
      />
      <RenameDialog
        open={renamingSession !== null}
        title="重命名会话"
        description="更新会话列表中显示的当前会话标题。"
        label="会话标题"
        placeholder="会话标题"
        confirmLabel="保存会话"
        initialValue={renamingSession ? sessionListTitle(renamingSession) : ''}
        busy={workbench.interruptionBusy}
        onCancel={() => setRenamingSession(null)}
        onSubmit={(value) => {
          if (renamingSession) void workbench.renameWorkspaceSession(renamingSession.id, value).finally(() => setRenamingSession(null));
        }}
      />
      <ConfirmDialog
        open={removingWorkspace !== null}
        title="移除工作区"
        body={
          <>
            从此桌面断开 {workspaceDisplayName(removingWorkspace)}。<br />
            此操作无法撤销。
          </>
        }
        confirmLabel="移除工作区"
        busyLabel="移除中..."
        busy={workbench.workspaceBusy}
        onCancel={() => setRemovingWorkspace(null)}
        onConfirm={() => {
          if (removingWorkspace) void workbench.forgetWorkspace(removingWorkspace.id).finally(() => setRemovingWorkspace(null));
        }}
      />
      <ConfirmDialog
        open={deletingSession !== null}
        title="删除会话"
        body={<>从当前工作区删除 {deletingSession ? sessionListTitle(deletingSession) : ''}。此操作无法撤销。</>}
        confirmLabel="删除会话"
        busyLabel="删除中..."
        busy={workbench.interruptionBusy}
        onCancel={() => setDeletingSession(null)}
        onConfirm={() => {
          if (deletingSession) void workbench.deleteWorkspaceSession(deletingSession.id).finally(() => setDeletingSession(null));
        }}
      />
    </>
  );
}
