// What follows the last message: the pending permission card, then the
// pending question card, the running tool calls, and the run status line.
import { ToolCallDisclosure, type ImageRecord } from '@/messages/parts';
import type { StreamPart } from '@/workspace/events/message-folds';
import { SessionPermissionCard, SessionQuestionCard } from '../cards';
import { AssistantBubble } from './assistant-bubble';
import type { ChatMessageListProps } from './chat-message-list-props';
import type { RunStatus } from './message-plans';
import { RunStatusLine } from './run-status-line';
import { useTimelineHandlers } from './timeline-handlers';

export interface TimelineTailProps {
  list: ChatMessageListProps;
  footerToolParts: readonly StreamPart[];
  runStatus: RunStatus | null;
  onPreviewImage(image: ImageRecord): void;
}

export function TimelineTail({ list, footerToolParts, runStatus, onPreviewImage }: TimelineTailProps) {
  const { openSessionById } = useTimelineHandlers();
  const { activePermission, activeQuestion, interruptionBusy = false, workspaceConfig = null } = list;
  return (
    <>
      {activePermission ? (
        <AssistantBubble>
          <SessionPermissionCard
            busy={interruptionBusy}
            permission={activePermission}
            onApproveOnce={(id) => list.onApprovePermissionOnce?.(id)}
            onApproveForSession={(id) => list.onApprovePermissionForSession?.(id)}
            onReject={(id) => list.onRejectPermission?.(id)}
          />
        </AssistantBubble>
      ) : null}
      {activeQuestion ? (
        <AssistantBubble>
          <SessionQuestionCard
            key={activeQuestion.id}
            busy={interruptionBusy}
            question={activeQuestion}
            onReply={(answers) => list.onReplyQuestion?.(answers)}
            onReject={() => list.onRejectQuestion?.()}
          />
        </AssistantBubble>
      ) : null}
      {footerToolParts.map((part) => (
        <AssistantBubble key={`footer-tool-${part.id}`}>
          <ToolCallDisclosure part={part} workspaceConfig={workspaceConfig} onOpenSessionById={openSessionById} onPreviewImage={onPreviewImage} />
        </AssistantBubble>
      ))}
      {runStatus ? <RunStatusLine status={runStatus} /> : null}
    </>
  );
}
