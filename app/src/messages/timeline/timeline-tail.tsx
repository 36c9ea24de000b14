// What follows the last message: the pending permission card, then the
// pending question card, the running tool calls, and the run status line.
// It draws again only when one of these changes, not for every streamed delta.
import { memo } from 'react';

import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { ToolCallDisclosure, type ImageRecord } from '@/messages/parts';
import type { StreamPart } from '@/workspace/events/message-folds';
import { SessionPermissionCard, SessionQuestionCard } from '../cards';
import { AssistantBubble } from './assistant-bubble';
import type { PendingRequest } from '@/workspace/events/record-folds';
import type { RunStatus } from './message-plans';
import { RunStatusLine } from './run-status-line';
import { useTimelineHandlers } from './timeline-handlers';

export interface TimelineTailProps {
  activePermission: PendingRequest | null;
  activeQuestion: PendingRequest | null;
  interruptionBusy: boolean;
  workspaceConfig: WorkspaceConnection | null;
  footerToolParts: readonly StreamPart[];
  runStatus: RunStatus | null;
  onPreviewImage(image: ImageRecord): void;
}

export const TimelineTail = memo(function TimelineTail({ activePermission, activeQuestion, interruptionBusy, workspaceConfig, footerToolParts, runStatus, onPreviewImage }: TimelineTailProps) {
  const handlers = useTimelineHandlers();
  return (
    <>
      {activePermission ? (
        <AssistantBubble>
          <SessionPermissionCard
            busy={interruptionBusy}
            permission={activePermission}
            onApproveOnce={handlers.approvePermissionOnce}
            onApproveForSession={handlers.approvePermissionForSession}
            onReject={handlers.rejectPermission}
          />
        </AssistantBubble>
      ) : null}
      {activeQuestion ? (
        <AssistantBubble>
          <SessionQuestionCard
            key={activeQuestion.id}
            busy={interruptionBusy}
            question={activeQuestion}
            onReply={handlers.replyQuestion}
            onReject={handlers.rejectQuestion}
          />
        </AssistantBubble>
      ) : null}
      {footerToolParts.map((part) => (
        <AssistantBubble key={`footer-tool-${part.id}`}>
          <ToolCallDisclosure part={part} workspaceConfig={workspaceConfig} onOpenSessionById={handlers.openSessionById} onPreviewImage={onPreviewImage} />
        </AssistantBubble>
      ))}
      {runStatus ? <RunStatusLine status={runStatus} /> : null}
    </>
  );
});
