// The part of the session screen that reads the shown session's messages:
// the search bar (its counter follows the matches), the timeline, and what
// follows the messages (the composer's controls read back from history, the
// failure toasts). A streamed delta redraws this part; the screen around it,
// its header and its composer keep still.
import { memo, type ReactNode } from 'react';

import type { OpencodeSession } from '@/clients/opencode/sessions';
import { deferredComponent } from '@/core/routes/deferred-component';
import { useSettlePendingSends } from '@/session/composer/pending-sends';
import type { SessionEmptyStateText } from '@/messages/timeline/chat-message-list-props';
import type { Workbench } from '@/workspace/workbench/workbench-types';
import { SessionSearchBar } from './session-search-bar';
import { useComposerHydration } from './use-composer-hydration';
import { useErrorTurnToasts } from './use-error-turn-toasts';
import { useLostRepliesSettled } from './lost-replies';
import type { LoadEarlier } from './use-load-earlier';
import { useSessionMessages } from './use-session-messages';
import { useSessionSearchMatches, type SessionSearchControls } from './use-session-search';
import { useTimelineProps } from './use-timeline-props';

// The timeline's code (the list, the message parts and their renderers) is
// a chunk of its own: the workbench's first screen is most often the empty
// new-session page, which does not draw it. It is fetched after that first
// frame, or at once by a screen that shows a session.
const TimelinePending = () => <div className="min-h-0 flex-1" data-testid="timeline-pending" />;
export const timelineList = deferredComponent(
  () => import('@/messages/timeline/chat-message-list').then((module) => ({ default: module.ChatMessageList })),
  TimelinePending,
);
const ChatMessageList = timelineList.Component;

// Open while a reply streams, it must not draw again for each delta.
const SearchBar = memo(SessionSearchBar);

export interface SessionMessagesPaneProps {
  workbench: Workbench;
  workspaceConfig: Workbench['workspaceConfig'];
  sessionId: string | null;
  session: OpencodeSession | null;
  paging: LoadEarlier;
  search: SessionSearchControls;
  greeting: SessionEmptyStateText;
  hasEarlier: boolean;
  /** The new-session page is shown: no search bar. */
  emptyPage: boolean;
  /** Whether the body shows the timeline. */
  showTimeline: boolean;
  /** What the body shows when it does not show the timeline (a notice, the loading indicator, the new-session page, or nothing). */
  body: ReactNode;
}

export function SessionMessagesPane(props: SessionMessagesPaneProps) {
  const { workbench, workspaceConfig, sessionId, session, paging, greeting, hasEarlier } = props;
  const view = useSessionMessages(workspaceConfig, sessionId, session, paging.pageSize);
  const visible = useLostRepliesSettled(view.visible, sessionId);
  const search = useSessionSearchMatches(props.search, visible);
  useComposerHydration(sessionId, view.messages);
  useErrorTurnToasts(sessionId, view.visible);
  useSettlePendingSends(sessionId, view.messages);
  const timeline = useTimelineProps({ workbench, workspaceConfig, sessionId, visible, greeting, hasEarlier, paging, search });

  return (
    <>
      {search.open && !props.emptyPage ? (
        <SearchBar
          query={search.query}
          matchIndex={search.matchIndex}
          matchCount={search.matchCount}
          focusToken={search.focusToken}
          onQueryChange={search.setQuery}
          onStep={search.step}
          onClose={search.closeSearch}
        />
      ) : null}
      <div className="flex min-h-0 flex-1 flex-col overflow-hidden">{props.showTimeline ? <ChatMessageList {...timeline} /> : props.body}</div>
    </>
  );
}
