// The working screen: header, optional search bar, then either a new
// conversation's greeting with the composer, or the session's timeline with
// the composer pinned below.
import { useQuery } from '@tanstack/react-query';
import { useStore } from '@tanstack/react-store';
import { useCallback, useMemo, useRef } from 'react';

import { workspaceAgentsQuery } from '@/clients/queries/options';
import { appStore } from '@/core/store';
import { useAuth } from '@/core/sign-in/auth-context';
import { ChatMessageList } from '@/messages/timeline/chat-message-list';
import { SessionComposer } from '@/session/composer/session-composer';
import { recentFilesFromMessages } from '@/session/composer/recent-files';
import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { findActivePermission, findActiveQuestion } from './active-requests';
import { emptyStateGreeting } from './greeting';
import { SessionEmptyPage } from './session-empty-page';
import { SessionHeader } from './session-header';
import { SessionSearchBar } from './session-search-bar';
import { SessionSyncIndicator } from './session-sync-indicator';
import { hasEarlierMessages, sessionScreenTitle } from './session-view';
import { useComposerHydration } from './use-composer-hydration';
import { useErrorTurnToasts } from './use-error-turn-toasts';
import { useLoadEarlier } from './use-load-earlier';
import { useSessionMessageActions } from './use-session-message-actions';
import { useSessionMessages } from './use-session-messages';
import { useSessionSearch } from './use-session-search';
import { useSessionSwitching } from './use-session-switching';
import { useSyncReady } from './use-sync-ready';
import { useTimelineCallbacks } from './use-timeline-callbacks';

export function SessionScreen({ sessionId }: { sessionId: string | null }) {
  const workbench = useWorkbench();
  const { workspaceConfig, sessions, pendingPermissions, pendingQuestions, interruptionBusy } = workbench;
  const displayName = useAuth().session?.user?.displayName;
  const session = useMemo(() => (sessionId ? (sessions.find((item) => item.id === sessionId) ?? null) : null), [sessions, sessionId]);

  const paging = useLoadEarlier(workspaceConfig, sessionId);
  const view = useSessionMessages(workspaceConfig, sessionId, session, paging.pageSize);
  const search = useSessionSearch(sessionId, view.visible);
  const switching = useSessionSwitching(sessionId);
  const syncReady = useSyncReady(view.syncKey);
  const selectedMessageId = useStore(appStore, (s) => s.selectedMessageId);
  const agents = useQuery(workspaceAgentsQuery(workspaceConfig)).data;
  useComposerHydration(sessionId, view.messages);
  useErrorTurnToasts(sessionId, view.visible);

  const activePermission = useMemo(() => findActivePermission(sessions, pendingPermissions, sessionId), [sessions, pendingPermissions, sessionId]);
  const activeQuestion = useMemo(() => findActiveQuestion(sessions, pendingQuestions, sessionId), [sessions, pendingQuestions, sessionId]);
  const callbacks = useTimelineCallbacks(workbench, activeQuestion);
  const actions = useSessionMessageActions({ connection: workspaceConfig, sessionId, visible: view.visible });

  const hasEarlier = hasEarlierMessages(sessionId, search.query, view.messages.length, paging.pageSize);
  const hasEarlierRef = useRef(hasEarlier);
  hasEarlierRef.current = hasEarlier;
  const { loadEarlier } = paging;
  const onLoadEarlierMessages = useCallback(() => {
    if (hasEarlierRef.current) void loadEarlier();
  }, [loadEarlier]);

  const greeting = useMemo(() => emptyStateGreeting(displayName), [displayName]);
  const recentFiles = useMemo(() => recentFilesFromMessages(view.visible), [view.visible]);
  const title = sessionScreenTitle(session?.title, sessionId, view.loading);
  const emptyPage = !sessionId && view.visible.length === 0;
  const searchQuery = search.open ? search.query.trim() : '';

  let body = null;
  if (view.loading) body = syncReady ? <SessionSyncIndicator /> : null;
  else if (emptyPage) body = <SessionEmptyPage greeting={greeting} recentFiles={recentFiles} />;
  else if (!switching) {
    body = (
      <ChatMessageList
        {...callbacks}
        activePermission={activePermission}
        activeQuestion={activeQuestion}
        agents={agents}
        emptyState={greeting}
        hasEarlierMessages={hasEarlier}
        interruptionBusy={interruptionBusy}
        loadingEarlierMessages={paging.loadingEarlier}
        messages={view.visible}
        searchHighlightQuery={searchQuery}
        searchMatchMessageId={search.open ? search.currentMatchId : null}
        searchMatchMessageIds={search.matchIds}
        selectedMessageId={selectedMessageId}
        sessionId={sessionId}
        showThinking
        workspaceConfig={workspaceConfig}
        onLoadEarlierMessages={onLoadEarlierMessages}
        onRetryAssistantMessage={actions.regenerate}
        onRetryUserMessage={actions.resend}
        onEditUserMessage={actions.edit}
      />
    );
  }

  return (
    <section className="flex h-full min-h-0 flex-col" data-testid="session-screen">
      <SessionHeader title={title} workspaceConfig={workspaceConfig} showSearchToggle={Boolean(sessionId)} searchOpen={search.open} onToggleSearch={search.toggleSearch} />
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
      <div className="min-h-0 flex-1">{body}</div>
      {emptyPage ? null : (
        <footer className="shrink-0 px-4 pb-4 pt-2">
          <SessionComposer recentFiles={recentFiles} sessionId={sessionId} />
        </footer>
      )}
    </section>
  );
}
