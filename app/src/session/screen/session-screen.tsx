// The working screen: header, optional search bar, then either a new
// conversation's greeting with the composer, or the session's timeline with
// the composer pinned below.
import { useMemo, useRef } from 'react';

import { isWorkspaceFolderMissing, missingFolderText } from '@/clients/workspace-connection';
import { useAuthSelector } from '@/core/sign-in/auth-context';
import { deferredComponent } from '@/core/routes/deferred-component';
import { useIdleAfterFirstFrame } from '@/lib/idle-after-frame';
import { useRecentFiles } from '@/session/composer/recent-files';
import { SessionComposer } from '@/session/composer/session-composer';
import { SessionPlanQueueFor } from '@/session/plan/session-plan-queue';
import { WorkspaceTemplatesFor } from '@/session/templates/workspace-templates-for';
import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { emptyStateGreeting } from './greeting';
import { SessionEmptyPage } from './session-empty-page';
import { SessionHeader } from './session-header';
import { SessionSearchBar } from './session-search-bar';
import { SessionSyncIndicator } from './session-sync-indicator';
import { hasEarlierMessages, sessionScreenTitle } from './session-view';
import { useComposerHydration } from './use-composer-hydration';
import { useErrorTurnToasts } from './use-error-turn-toasts';
import { useLoadEarlier } from './use-load-earlier';
import { useSessionMessages } from './use-session-messages';
import { useSessionSearch } from './use-session-search';
import { useSessionSwitching } from './use-session-switching';
import { useSyncReady } from './use-sync-ready';
import { useScreenWorkspace } from './use-screen-workspace';
import { useTimelineProps } from './use-timeline-props';

// The timeline's code (the list, the message parts and their renderers) is
// a chunk of its own: the workbench's first screen is most often the empty
// new-session page, which does not draw it. It is fetched after that first
// frame, or at once by a screen that shows a session.
const TimelinePending = () => <div className="min-h-0 flex-1" data-testid="timeline-pending" />;
const timelineList = deferredComponent(
  () => import('@/messages/timeline/chat-message-list').then((module) => ({ default: module.ChatMessageList })),
  TimelinePending,
);
const ChatMessageList = timelineList.Component;

export function SessionScreen({ sessionId }: { sessionId: string | null }) {
  // Once the first frames are drawn: the chunk's parse holds the page's thread.
  useIdleAfterFirstFrame(() => void timelineList.preload());
  const workbench = useWorkbench();
  const { connection: workspaceConfig, workspaceId, session, elsewhere, switching: workspaceSwitching, unreachable } = useScreenWorkspace(workbench, sessionId);
  const displayName = useAuthSelector((auth) => auth.session?.user?.displayName);
  const shownWorkspace = workbench.workspaces.find((item) => item.id === workspaceId) ?? null;
  const missingFolder = shownWorkspace && isWorkspaceFolderMissing(shownWorkspace) ? missingFolderText(shownWorkspace) : null;

  const paging = useLoadEarlier(workspaceConfig, sessionId);
  const view = useSessionMessages(workspaceConfig, sessionId, session, paging.pageSize);
  const search = useSessionSearch(sessionId, view.visible);
  const switching = useSessionSwitching(sessionId);
  const syncReady = useSyncReady(view.syncKey);
  useComposerHydration(sessionId, view.messages);
  useErrorTurnToasts(sessionId, view.visible);

  const greeting = useMemo(() => emptyStateGreeting(displayName), [displayName]);
  const hasEarlier = hasEarlierMessages(sessionId, search.query, view.messages.length, paging.pageSize);
  const timeline = useTimelineProps({ workbench, workspaceConfig, sessionId, visible: view.visible, greeting, hasEarlier, paging, search });
  const recentFiles = useRecentFiles(view.visible);
  const emptyPage = !sessionId && view.visible.length === 0;
  // Workspaces whose template sessions this screen prepared on its own.
  const preparedTemplates = useRef(new Set<string>());

  let body = null;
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
  else if (!switching) body = <ChatMessageList {...timeline} />;

  return (
    <section className="flex h-full min-h-0 flex-col" data-testid="session-screen">
      <SessionHeader
        title={sessionScreenTitle(session?.title, sessionId, view.loading || elsewhere)}
        workspaceConfig={workspaceConfig}
        showSearchToggle={Boolean(sessionId)}
        searchOpen={search.open}
        onToggleSearch={search.toggleSearch}
      />
      {search.open && !emptyPage ? (
        <SessionSearchBar
          query={search.query}
          matchIndex={search.matchIndex}
          matchCount={search.matchCount}
          focusToken={search.focusToken}
          onQueryChange={search.setQuery}
          onStep={search.step}
          onClose={search.closeSearch}
        />
      ) : null}
      <div className="flex min-h-0 flex-1 flex-col overflow-hidden">{body}</div>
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
