// The timeline's request and navigation callbacks, wired to the Workbench.
import { useNavigate } from '@tanstack/react-router';
import { useMemo, useRef } from 'react';

import type { ChatMessageListProps } from '@/messages/timeline/chat-message-list-props';
import type { PendingRequest } from '@/workspace/events/record-folds';

type Callbacks = Pick<
  ChatMessageListProps,
  'onApprovePermissionOnce' | 'onApprovePermissionForSession' | 'onRejectPermission' | 'onReplyQuestion' | 'onRejectQuestion' | 'onOpenSessionById'
>;

export interface RequestOperations {
  respondPermission(requestId: string, reply: 'once' | 'always' | 'reject'): Promise<void>;
  respondQuestion(requestId: string, answers: string[][]): Promise<void>;
  rejectPendingQuestion(requestId: string): Promise<void>;
}

/** Stable callbacks that answer through the latest Workbench and the question shown now. */
export function useTimelineCallbacks(workbench: RequestOperations, activeQuestion: PendingRequest | null): Callbacks {
  const navigate = useNavigate();
  const latest = useRef({ workbench, activeQuestion, navigate });
  latest.current = { workbench, activeQuestion, navigate };

  return useMemo(
    () => ({
      onApprovePermissionOnce: (requestId) => void latest.current.workbench.respondPermission(requestId, 'once'),
      onApprovePermissionForSession: (requestId) => void latest.current.workbench.respondPermission(requestId, 'always'),
      onRejectPermission: (requestId) => void latest.current.workbench.respondPermission(requestId, 'reject'),
      onReplyQuestion: (answers) => {
        const question = latest.current.activeQuestion;
        if (question) void latest.current.workbench.respondQuestion(question.id, answers);
      },
      onRejectQuestion: () => {
        const question = latest.current.activeQuestion;
        if (question) void latest.current.workbench.rejectPendingQuestion(question.id);
      },
      onOpenSessionById: (sessionId) => void latest.current.navigate({ to: '/session/$sessionId', params: { sessionId } }),
    }),
    [],
  );
}
