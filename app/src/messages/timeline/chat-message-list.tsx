// One session's messages as a timeline in a view that sticks to the bottom
// while the reply grows, with the pending cards, the footer tool calls and
// the run status after the last message.
import { memo, useCallback, useLayoutEffect, useRef, useState } from 'react';
import { StickToBottom, type StickToBottomContext } from 'use-stick-to-bottom';

import { ImagePreviewDialog, LinkSafetyProvider, SessionEmptyState, type ImageRecord } from '@/messages/parts';
import { createSearchQuerySource, SearchQueryContext } from '../streaming/search-query-source';
import type { ErrorTurn } from '@/core/store/app-store';
import type { ChatMessageListProps } from './chat-message-list-props';
import { LiveEntriesContext, useLiveEntries } from './live-entries';
import { LoadEarlierButton } from './load-earlier-button';
import { ScrollToBottomButton } from './scroll-to-bottom-button';
import { TimelineHandlersContext, useStableTimelineHandlers } from './timeline-handlers';
import { TimelineTail } from './timeline-tail';
import { useTimelineEntries } from './use-timeline-entries';
import { usePlannedMessages } from './use-planned-messages';
import { useTimelineModel } from './use-timeline-model';
import { VirtualTimeline } from './virtual-timeline';

const NO_AGENTS: never[] = [];

// Closed, it draws nothing; it and the scroll button must not render again for every streamed delta.
const PreviewDialog = memo(ImagePreviewDialog);
const BottomButton = memo(ScrollToBottomButton);
const EarlierButton = memo(LoadEarlierButton);
// Handed the same entries while a reply streams (its row reads its newest entry itself), it keeps still.
const Timeline = memo(VirtualTimeline);
const NO_TURNS: readonly ErrorTurn[] = [];

export function ChatMessageList(props: ChatMessageListProps) {
  const { messages, activePermission, activeQuestion, nested = false, showThinking = false } = props;
  const handlers = useStableTimelineHandlers(props);
  const focusMessageId = props.searchMatchMessageId || props.selectedMessageId || null;
  const planned = usePlannedMessages(messages, focusMessageId);
  const model = useTimelineModel(planned.messages, props.sessionId ?? null, showThinking, Boolean(activeQuestion));
  const errorTurns = props.errorTurns ?? NO_TURNS;
  const entries = useTimelineEntries(messages, errorTurns, model.blocks, planned.from);
  const { layout, live } = useLiveEntries(entries);
  const [previewImage, setPreviewImage] = useState<ImageRecord | null>(null);
  const [searchQuery] = useState(createSearchQuerySource);
  const highlightQuery = props.searchHighlightQuery ?? '';
  // Before the rows' effects read it.
  useLayoutEffect(() => searchQuery.set(highlightQuery), [searchQuery, highlightQuery]);
  const stickRef = useRef<StickToBottomContext>(null);
  const releaseBottom = useCallback(() => stickRef.current?.stopScroll(), []);
  const closePreview = useCallback(() => setPreviewImage(null), []);
  const empty = !messages.length && !activePermission && !activeQuestion && entries.length === 0;
  const showLoadEarlier = !nested && (props.hasEarlierMessages || props.loadingEarlierMessages);

  const emptyView = props.emptyState ? <SessionEmptyState {...props.emptyState} /> : null;
  const timeline = (
    <>
      {showLoadEarlier ? <EarlierButton loading={Boolean(props.loadingEarlierMessages)} onLoad={props.onLoadEarlierMessages} /> : null}
      <Timeline
        entries={layout}
        focusMessageId={focusMessageId}
        releaseBottom={releaseBottom}
        showThinking={showThinking}
        agents={props.agents ?? NO_AGENTS}
        workspaceConfig={props.workspaceConfig ?? null}
        onPreviewImage={setPreviewImage}
        searchMatchMessageId={props.searchMatchMessageId ?? null}
        searchMatchMessageIds={props.searchMatchMessageIds}
      />
      <TimelineTail
        activePermission={activePermission ?? null}
        activeQuestion={activeQuestion ?? null}
        interruptionBusy={props.interruptionBusy ?? false}
        workspaceConfig={props.workspaceConfig ?? null}
        footerToolParts={model.footerToolParts}
        runStatus={model.runStatus}
        onPreviewImage={setPreviewImage}
      />
    </>
  );

  return (
    <TimelineHandlersContext.Provider value={handlers}>
      <SearchQueryContext.Provider value={searchQuery}>
        <LiveEntriesContext.Provider value={live}>
          <LinkSafetyProvider>
            <StickToBottom contextRef={stickRef} role="log" initial="instant" resize="smooth" className="relative flex min-h-0 flex-1 flex-col" data-testid="chat-message-list">
              {/* The scroller takes its size from the column, never from its content (size and layout
                  containment): a reply growing inside it lays out what changed, not every row in view,
                  as it did on each revealed word while the scroller's height was a percentage. */}
              <StickToBottom.Content scrollClassName="overflow-y-auto [scrollbar-gutter:stable] [overflow-anchor:none] [contain:size_layout]">
                <div className="mx-auto flex w-full max-w-3xl flex-col gap-5 px-4 py-6">
                  {empty ? emptyView : timeline}
                </div>
              </StickToBottom.Content>
              {nested ? null : <BottomButton />}
            </StickToBottom>
          </LinkSafetyProvider>
        </LiveEntriesContext.Provider>
      </SearchQueryContext.Provider>
      <PreviewDialog image={previewImage} onClose={closePreview} />
    </TimelineHandlersContext.Provider>
  );
}
