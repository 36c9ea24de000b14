// The row callbacks of the timeline, handed down through context as one
// object that never changes, so the host's fresh closures do not re-render rows.
import { createContext, useContext, useLayoutEffect, useRef, useState } from 'react';

import type { ChatMessageListProps } from './chat-message-list-props';

export interface TimelineHandlers {
  retryAssistantMessage(messageId: string): void;
  retryUserMessage(messageId: string): void;
  editUserMessage(messageId: string): void;
  openSessionById(sessionId: string): void;
  approvePermissionOnce(requestId: string): void;
  approvePermissionForSession(requestId: string): void;
  rejectPermission(requestId: string): void;
  replyQuestion(answers: string[][]): void;
  rejectQuestion(): void;
}

const noop: TimelineHandlers = {
  retryAssistantMessage() {},
  retryUserMessage() {},
  editUserMessage() {},
  openSessionById() {},
  approvePermissionOnce() {},
  approvePermissionForSession() {},
  rejectPermission() {},
  replyQuestion() {},
  rejectQuestion() {},
};

export const TimelineHandlersContext = createContext<TimelineHandlers>(noop);

export const useTimelineHandlers = () => useContext(TimelineHandlersContext);

/** Stable handlers that always call the props of the latest render. */
export function useStableTimelineHandlers(props: ChatMessageListProps): TimelineHandlers {
  const latest = useRef(props);
  useLayoutEffect(() => {
    latest.current = props;
  });
  const [handlers] = useState<TimelineHandlers>(() => ({
    retryAssistantMessage: (id) => latest.current.onRetryAssistantMessage?.(id),
    retryUserMessage: (id) => latest.current.onRetryUserMessage?.(id),
    editUserMessage: (id) => latest.current.onEditUserMessage?.(id),
    openSessionById: (id) => latest.current.onOpenSessionById?.(id),
    approvePermissionOnce: (id) => latest.current.onApprovePermissionOnce?.(id),
    approvePermissionForSession: (id) => latest.current.onApprovePermissionForSession?.(id),
    rejectPermission: (id) => latest.current.onRejectPermission?.(id),
    replyQuestion: (answers) => latest.current.onReplyQuestion?.(answers),
    rejectQuestion: () => latest.current.onRejectQuestion?.(),
  }));
  return handlers;
}
