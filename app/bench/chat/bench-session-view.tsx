// The long session as the session screen shows it: the screen's own message
// and search hooks, its search bar, and the real timeline with the props the
// screen hands it. The composer, header and pending cards are left out.
import { useStore } from '@tanstack/react-store';
import { Profiler } from 'react';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { appStore } from '@/core/store';
import { ChatMessageList } from '@/messages/timeline/chat-message-list';
import { SessionSearchBar } from '@/session/screen/session-search-bar';
import { useSessionMessages } from '@/session/screen/use-session-messages';
import { useSessionSearch } from '@/session/screen/use-session-search';
import { BENCH_SESSION } from './fixture';
import { onListRender } from './render-counts';

export const BENCH_PAGE_SIZE = 1000;

export function BenchSessionView({ connection }: { connection: WorkspaceConnection }) {
  const view = useSessionMessages(connection, BENCH_SESSION, null, BENCH_PAGE_SIZE);
  const search = useSessionSearch(BENCH_SESSION, view.visible);
  const selectedMessageId = useStore(appStore, (s) => s.selectedMessageId);
  const searchQuery = search.open ? search.matchQuery.trim() : '';
  return (
    <section className="flex h-full min-h-0 flex-col">
      {search.open ? (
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
      <div className="flex min-h-0 flex-1 flex-col overflow-hidden">
        <Profiler id="list" onRender={onListRender}>
          <ChatMessageList
            messages={view.visible}
            searchHighlightQuery={searchQuery}
            searchMatchMessageId={search.open ? search.currentMatchId : null}
            searchMatchMessageIds={search.matchIds}
            selectedMessageId={selectedMessageId}
            sessionId={BENCH_SESSION}
            showThinking
            workspaceConfig={connection}
          />
        </Profiler>
      </div>
    </section>
  );
}
