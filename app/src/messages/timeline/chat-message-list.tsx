// One session's messages as a timeline in a view that sticks to the bottom
// while the reply grows, with the pending cards, the footer tool calls and
// the run status after the last message.
import { useRef, useState } from 'react';
import { StickToBottom } from 'use-stick-to-bottom';

import { ImagePreviewDialog, SessionEmptyState, ToolCallDisclosure, type ImageRecord } from '@/messages/parts';
import { SessionPermissionCard, SessionQuestionCard } from '../cards';
import { AssistantBubble } from './assistant-bubble';
import type { ChatMessageListProps } from './chat-message-list-props';
import { LoadEarlierButton } from './load-earlier-button';
import { RunStatusLine } from './run-status-line';
import { ScrollToBottomButton } from './scroll-to-bottom-button';
import { TimelineHandlersContext, useStableTimelineHandlers } from './timeline-handlers';
import { TimelineRows } from './timeline-rows';
import { useFocusScroll } from './use-focus-scroll';
import { useTimelineModel } from './use-timeline-model';

const NO_AGENTS: never[] = [];

export function ChatMessageList(props: ChatMessageListProps) {
  const { messages, activePermission, activeQuestion, nested = false, workspaceConfig = null, interruptionBusy = false } = props;
  const handlers = useStableTimelineHandlers(props);
  const model = useTimelineModel(messages, props.sessionId ?? null, props.showThinking ?? false, Boolean(activeQuestion));
  const [previewImage, setPreviewImage] = useState<ImageRecord | null>(null);
  const columnRef = useRef<HTMLDivElement>(null);
  useFocusScroll(columnRef, props.searchMatchMessageId || props.selectedMessageId, messages.length);
  const empty = !messages.length && !activePermission && !activeQuestion;
  const showLoadEarlier = !nested && (props.hasEarlierMessages || props.loadingEarlierMessages);
  return (
    <TimelineHandlersContext.Provider value={handlers}>
      <StickToBottom role="log" initial="smooth" resize="smooth" className="relative flex min-h-0 flex-1 flex-col" data-testid="chat-message-list">
        <StickToBottom.Content scrollClassName="overflow-y-auto">
          <div ref={columnRef} className="mx-auto flex w-full max-w-3xl flex-col gap-5 px-4 py-6">
            {empty ? (
              props.emptyState ? <SessionEmptyState {...props.emptyState} /> : null
            ) : (
              <>
                {showLoadEarlier ? <LoadEarlierButton loading={Boolean(props.loadingEarlierMessages)} onLoad={props.onLoadEarlierMessages} /> : null}
                <TimelineRows
                  blocks={model.blocks}
                  showThinking={props.showThinking ?? false}
                  agents={props.agents ?? NO_AGENTS}
                  workspaceConfig={workspaceConfig}
                  onPreviewImage={setPreviewImage}
                  searchHighlightQuery={props.searchHighlightQuery ?? ''}
                  searchMatchMessageId={props.searchMatchMessageId ?? null}
                  searchMatchMessageIds={props.searchMatchMessageIds}
                />
                {activePermission ? (
                  <AssistantBubble>
                    <SessionPermissionCard
                      busy={interruptionBusy}
                      permission={activePermission}
                      onApproveOnce={(id) => props.onApprovePermissionOnce?.(id)}
                      onApproveForSession={(id) => props.onApprovePermissionForSession?.(id)}
                      onReject={(id) => props.onRejectPermission?.(id)}
                    />
                  </AssistantBubble>
                ) : null}
                {activeQuestion ? (
                  <AssistantBubble>
                    <SessionQuestionCard key={activeQuestion.id} busy={interruptionBusy} question={activeQuestion} onReply={(answers) => props.onReplyQuestion?.(answers)} onReject={() => props.onRejectQuestion?.()} />
                  </AssistantBubble>
                ) : null}
                {model.footerToolParts.map((part) => (
                  <AssistantBubble key={`footer-tool-${part.id}`}>
                    <ToolCallDisclosure part={part} workspaceConfig={workspaceConfig} onOpenSessionById={handlers.openSessionById} onPreviewImage={setPreviewImage} />
                  </AssistantBubble>
                ))}
                {model.runStatus ? <RunStatusLine status={model.runStatus} /> : null}
              </>
            )}
          </div>
        </StickToBottom.Content>
        {nested ? null : <ScrollToBottomButton />}
      </StickToBottom>
      <ImagePreviewDialog image={previewImage} onClose={() => setPreviewImage(null)} />
    </TimelineHandlersContext.Provider>
  );
}
