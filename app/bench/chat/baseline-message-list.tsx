// The timeline as it was before it mounted only the rows near the view: every
// entry of the session in the DOM, the browser's own scrolling to the focused
// row. The bench builds a second page with this module in place of
// `chat-message-list.tsx`, so each run measures the baseline beside the list.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { StickToBottom, type StickToBottomContext } from 'use-stick-to-bottom';

import { ImagePreviewDialog, LinkSafetyProvider, SessionEmptyState, type ImageRecord } from '@/messages/parts';
import { createSearchQuerySource, SearchQueryContext } from '@/messages/streaming/search-query-source';
import type { ErrorTurn } from '@/core/store/app-store';
import type { ChatMessageListProps } from '@/messages/timeline/chat-message-list-props';
import { buildErrorNotices, placeErrorNotices } from '@/messages/timeline/error-notices';
import { LoadEarlierButton } from '@/messages/timeline/load-earlier-button';
import { ScrollToBottomButton } from '@/messages/timeline/scroll-to-bottom-button';
import { TimelineHandlersContext, useStableTimelineHandlers } from '@/messages/timeline/timeline-handlers';
import { TimelineEntryRow, timelineEntries } from '@/messages/timeline/timeline-rows';
import { TimelineTail } from '@/messages/timeline/timeline-tail';
import { useTimelineModel } from '@/messages/timeline/use-timeline-model';

const NO_AGENTS: never[] = [];
const NO_TURNS: readonly ErrorTurn[] = [];

function findMessageRow(root: ParentNode, id: string): Element | null {
  const escaped = CSS.escape(id);
  return root.querySelector(`[data-message-id="${escaped}"], [data-message-ids~="${escaped}"]`);
}

function useFocusScroll(rootRef: RefObject<HTMLElement | null>, focusId: string | null | undefined, messageCount: number, release: () => void): void {
  useEffect(() => {
    if (!focusId) return;
    const frame = requestAnimationFrame(() => {
      const row = rootRef.current ? findMessageRow(rootRef.current, focusId) : null;
      if (!row) return;
      release();
      row.scrollIntoView?.({ block: 'center', behavior: 'smooth' });
    });
    return () => cancelAnimationFrame(frame);
  }, [rootRef, focusId, messageCount, release]);
}

export function ChatMessageList(props: ChatMessageListProps) {
  const { messages, activePermission, activeQuestion, nested = false, showThinking = false } = props;
  const handlers = useStableTimelineHandlers(props);
  const model = useTimelineModel(messages, props.sessionId ?? null, showThinking, Boolean(activeQuestion));
  const errorTurns = props.errorTurns ?? NO_TURNS;
  const errorNotices = useMemo(() => placeErrorNotices(model.blocks, messages, buildErrorNotices(messages, errorTurns)), [model.blocks, messages, errorTurns]);
  const entries = useMemo(() => timelineEntries(model.blocks, errorNotices), [model.blocks, errorNotices]);
  const [previewImage, setPreviewImage] = useState<ImageRecord | null>(null);
  const columnRef = useRef<HTMLDivElement>(null);
  const [searchQuery] = useState(createSearchQuerySource);
  const highlightQuery = props.searchHighlightQuery ?? '';
  useLayoutEffect(() => searchQuery.set(highlightQuery), [searchQuery, highlightQuery]);
  const stickRef = useRef<StickToBottomContext>(null);
  const releaseBottom = useCallback(() => stickRef.current?.stopScroll(), []);
  useFocusScroll(columnRef, props.searchMatchMessageId || props.selectedMessageId, messages.length, releaseBottom);
  const empty = !messages.length && !activePermission && !activeQuestion && errorNotices.size === 0;
  const showLoadEarlier = !nested && (props.hasEarlierMessages || props.loadingEarlierMessages);
  const shared = { showThinking, agents: props.agents ?? NO_AGENTS, workspaceConfig: props.workspaceConfig ?? null, onPreviewImage: setPreviewImage };

  const timeline = (
    <>
      {showLoadEarlier ? <LoadEarlierButton loading={Boolean(props.loadingEarlierMessages)} onLoad={props.onLoadEarlierMessages} /> : null}
      {entries.map((entry) => (
        <TimelineEntryRow key={entry.key} entry={entry} searchMatchMessageId={props.searchMatchMessageId ?? null} searchMatchMessageIds={props.searchMatchMessageIds} {...shared} />
      ))}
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
        <LinkSafetyProvider>
          <StickToBottom contextRef={stickRef} role="log" initial="smooth" resize="smooth" className="relative flex min-h-0 flex-1 flex-col" data-testid="chat-message-list">
            <StickToBottom.Content scrollClassName="overflow-y-auto [scrollbar-gutter:stable]">
              <div ref={columnRef} className="mx-auto flex w-full max-w-3xl flex-col gap-5 px-4 py-6">
                {empty ? (props.emptyState ? <SessionEmptyState {...props.emptyState} /> : null) : timeline}
              </div>
            </StickToBottom.Content>
            {nested ? null : <ScrollToBottomButton />}
          </StickToBottom>
        </LinkSafetyProvider>
      </SearchQueryContext.Provider>
      <ImagePreviewDialog image={previewImage} onClose={() => setPreviewImage(null)} />
    </TimelineHandlersContext.Provider>
  );
}
