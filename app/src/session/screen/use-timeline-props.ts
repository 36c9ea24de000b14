// Everything the timeline is handed for the shown session.
import { useQuery } from '@tanstack/react-query';
import { useStore } from '@tanstack/react-store';
import { useCallback, useMemo, useRef } from 'react';

import { workspaceAgentsQuery } from '@/clients/queries/options';
import { appStore } from '@/core/store';
import type { ChatMessageListProps, SessionEmptyStateText } from '@/messages/timeline/chat-message-list-props';
import type { Workbench } from '@/workspace/workbench/workbench-types';
import { findActivePermission, findActiveQuestion } from './active-requests';
import type { LoadEarlier } from './use-load-earlier';
import { useSessionMessageActions } from './use-session-message-actions';
import type { SessionSearch } from './use-session-search';
import { useTimelineCallbacks } from './use-timeline-callbacks';
import type { ScreenMessage } from './timeline-messages';

export interface TimelineInputs {
  workbench: Workbench;
  /** The connection of the shown session's workspace (null while that workspace is being switched to). */
  workspaceConfig: Workbench['workspaceConfig'];
  sessionId: string | null;
  visible: readonly ScreenMessage[];
  greeting: SessionEmptyStateText;
  hasEarlier: boolean;
  paging: LoadEarlier;
  search: SessionSearch;
}

export function useTimelineProps({ workbench, workspaceConfig, sessionId, visible, greeting, hasEarlier, paging, search }: TimelineInputs): ChatMessageListProps {
  const { sessions, pendingPermissions, pendingQuestions, interruptionBusy } = workbench;
  const selectedMessageId = useStore(appStore, (s) => s.selectedMessageId);
  const errorTurns = useStore(appStore, (s) => (sessionId ? s.sessionErrorTurnsById[sessionId] : undefined));
  const agents = useQuery(workspaceAgentsQuery(workspaceConfig)).data;
  const activePermission = useMemo(() => findActivePermission(sessions, pendingPermissions, sessionId), [sessions, pendingPermissions, sessionId]);
  const activeQuestion = useMemo(() => findActiveQuestion(sessions, pendingQuestions, sessionId), [sessions, pendingQuestions, sessionId]);
  const callbacks = useTimelineCallbacks(workbench, activeQuestion);
  const actions = useSessionMessageActions({ connection: workspaceConfig, sessionId, visible });

  const hasEarlierRef = useRef(hasEarlier);
  hasEarlierRef.current = hasEarlier;
  const { loadEarlier } = paging;
  const onLoadEarlierMessages = useCallback(() => {
    if (hasEarlierRef.current) void loadEarlier();
  }, [loadEarlier]);

  return {
    ...callbacks,
    activePermission,
    activeQuestion,
    agents,
    emptyState: greeting,
    errorTurns,
    hasEarlierMessages: hasEarlier,
    interruptionBusy,
    loadingEarlierMessages: paging.loadingEarlier,
    messages: visible,
    searchHighlightQuery: search.open ? search.matchQuery.trim() : '',
    searchMatchMessageId: search.open ? search.currentMatchId : null,
    searchMatchMessageIds: search.matchIds,
    selectedMessageId,
    sessionId,
    showThinking: true,
    workspaceConfig,
    onLoadEarlierMessages,
    onRetryAssistantMessage: actions.regenerate,
    onRetryUserMessage: actions.resend,
    onEditUserMessage: actions.edit,
  };
}
