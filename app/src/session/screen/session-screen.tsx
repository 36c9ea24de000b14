// The working screen: header, optional search bar, then either a new
// conversation's greeting with the composer, or the session's timeline with
// the composer pinned below.
import { useNavigate } from '@tanstack/react-router';
import { useEffect, useMemo, useRef } from 'react';

import { isWorkspaceFolderMissing, missingFolderText } from '@/clients/workspace-connection';
import { useAuthSelector } from '@/core/sign-in/auth-context';
import { useIdleAfterFirstFrame } from '@/lib/idle-after-frame';
import { SessionComposer } from '@/session/composer/session-composer';
import { SessionPlanQueueFor } from '@/session/plan/session-plan-queue';
import { WorkspaceTemplatesFor } from '@/session/templates/workspace-templates-for';
import { lastSessionIdFor } from '@/workspace/workbench/last-session';
import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { emptyStateGreeting } from './greeting';
import { SessionEmptyPage } from './session-empty-page';
import { SessionHeader } from './session-header';
import { SessionMessagesPane, timelineList } from './session-messages-pane';
import { SessionSyncIndicator } from './session-sync-indicator';
import { hasEarlierMessages, sessionScreenTitle } from './session-view';
import { useLoadEarlier } from './use-load-earlier';
import { useSessionPageSummary } from './use-session-messages';
import { useSessionSearchControls } from './use-session-search';
import { useSessionSwitching } from './use-session-switching';
import { useSyncReady } from './use-sync-ready';
import { useScreenWorkspace, useShownSessionId } from './use-screen-workspace';

export function SessionScreen({ sessionId: drawnSessionId }: { sessionId: string | null }) {
  // Once the first frames are drawn: the chunk's parse holds the page's thread.
  useIdleAfterFirstFrame(() => void timelineList.preload());
  const workbench = useWorkbench();
  // a session clicked in another workspace shows at once, before its route is drawn
  const sessionId = useShownSessionId(workbench, drawnSessionId);
  const { connection: workspaceConfig, workspaceId, session, elsewhere, switching: workspaceSwitching, unreachable, stray } = useScreenWorkspace(workbench, sessionId);
  useLeaveStrayWorkspace(stray, workbench);
  const displayName = useAuthSelector((auth) => auth.session?.user?.displayName);
  const shownWorkspace = workbench.workspaces.find((item) => item.id === workspaceId) ?? null;
  const missingFolder = shownWorkspace && isWorkspaceFolderMissing(shownWorkspace) ? missingFolderText(shownWorkspace) : null;

  const paging = useLoadEarlier(workspaceConfig, sessionId);
  // Only a summary of the page: the messages themselves are read by the pane that shows them.
  const view = useSessionPageSummary(workspaceConfig, sessionId, session, paging.pageSize);
  const search = useSessionSearchControls(sessionId);
  const switching = useSessionSwitching(sessionId);
  const syncReady = useSyncReady(view.syncKey);

  const greeting = useMemo(() => emptyStateGreeting(displayName), [displayName]);
  const hasEarlier = hasEarlierMessages(sessionId, search.query, view.count, paging.pageSize);
  const recentFiles = view.recentFiles;
  // Without a session the page holds no messages.
  const emptyPage = !sessionId;
  // Workspaces whose template sessions this screen prepared on its own.
  const preparedTemplates = useRef(new Set<string>());

  let body = null;
  let showTimeline = false;
  if (unreachable) {
    body = (
      <div className="m-auto max-w-md px-6 text-center text-sm text-muted-foreground" role="status" data-testid="session-workspace-unreachable">
        <p className="font-medium text-destructive">工作区未连接：{unreachable}</p>
        <p className="mt-1">可在侧边栏的工作区菜单中选择“恢复连接”或“测试连接”。</p>
      </div>
    );
  } else if (elsewhere) body = <SessionSyncIndicator label="正在切换工作区" />;
  else if (view.loading) body = syncReady ? <SessionSyncIndicator /> : null;
  else if (emptyPage) {
    const templates = <WorkspaceTemplatesFor workbench={workbench} connection={workspaceConfig} prepared={preparedTemplates.current} />;
    body = <SessionEmptyPage greeting={greeting} recentFiles={recentFiles} switching={workspaceSwitching} templates={templates} />;
  }
  else showTimeline = !switching;

  return (
    <section className="flex h-full min-h-0 flex-col" data-testid="session-screen">
      <SessionHeader
        title={sessionScreenTitle(session?.title, sessionId, view.loading || elsewhere)}
        workspaceConfig={workspaceConfig}
        showSearchToggle={Boolean(sessionId)}
        searchOpen={search.open}
        onToggleSearch={search.toggleSearch}
      />
      <SessionMessagesPane
        workbench={workbench}
        workspaceConfig={workspaceConfig}
        sessionId={sessionId}
        session={session}
        paging={paging}
        search={search}
        greeting={greeting}
        hasEarlier={hasEarlier}
        emptyPage={emptyPage}
        body={body}
        showTimeline={showTimeline}
      />
      {missingFolder ? (
        <div role="alert" data-testid="workspace-folder-missing-notice" className="mx-4 mt-2 rounded-lg border border-destructive/30 bg-destructive/5 px-3.5 py-2 text-sm">
          <p className="font-medium text-destructive">{missingFolder}</p>
          <p className="text-muted-foreground">请把文件夹放回原处，或在侧边栏移除此工作区后重新添加。</p>
        </div>
      ) : null}
      {emptyPage ? null : (
        <footer className="shrink-0 px-4 pb-4 pt-2">
          <SessionPlanQueueFor connection={workspaceConfig} sessionId={sessionId} />
          <SessionComposer recentFiles={recentFiles} sessionId={sessionId} connection={workspaceConfig} switching={workspaceSwitching} workspaceId={workspaceId} />
        </footer>
      )}
    </section>
  );
}

/**
 * A page left on a workspace that no switch is heading for would wait for it
 * for good ("正在切换工作区", a composer that cannot send): it goes to the
 * connected workspace, its last session when listed, else its new-thread page.
 */
function useLeaveStrayWorkspace(stray: boolean, workbench: ReturnType<typeof useWorkbench>) {
  const navigate = useNavigate();
  const latest = useRef(workbench);
  latest.current = workbench;
  useEffect(() => {
    if (!stray) return;
    const connected = latest.current.workspaceConfig?.workspace.id ?? null;
    const last = connected ? lastSessionIdFor(connected) : null;
    const listed = last && latest.current.workspaceSessionsById[connected!]?.some((item) => item.id === last);
    if (last && listed) void navigate({ to: '/session/$sessionId', params: { sessionId: last }, replace: true });
    else void navigate({ to: '/session', replace: true });
  }, [stray, navigate]);
}
