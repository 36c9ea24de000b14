// The in-session search: its state (kept per shown session), the matching
// messages, the window shortcuts and the selected message that follows the
// current match.
import { useCallback, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';

import { filterMessages, type SessionMessage } from '@/clients/prompts/messages';
import { appActions } from '@/core/store';
import { sessionSearchKeyAction } from './session-search-keys';

interface SearchState {
  matchIndex: number;
  open: boolean;
  query: string;
  sessionId: string | null;
  /** Bumped on every open so the field takes focus again. */
  focusToken: number;
}

export interface SessionSearch {
  open: boolean;
  /** What the field shows, at once. */
  query: string;
  /** The query the matches, the counter and the highlight follow: the field's, once a long session has caught up with typing. */
  matchQuery: string;
  matchIndex: number;
  focusToken: number;
  matchIds: ReadonlySet<string>;
  matchCount: number;
  currentMatchId: string | null;
  openSearch(): void;
  closeSearch(): void;
  toggleSearch(): void;
  setQuery(query: string): void;
  step(direction: 1 | -1): void;
}

const closedFor = (sessionId: string | null, focusToken = 0): SearchState => ({ matchIndex: 0, open: false, query: '', sessionId, focusToken });

export function useSessionSearch<T extends SessionMessage>(sessionId: string | null, messages: readonly T[]): SessionSearch {
  const [stored, setStored] = useState<SearchState>(() => closedFor(sessionId));
  const state = stored.sessionId === sessionId ? stored : closedFor(sessionId, stored.focusToken);

  // Matching and highlighting a long session may take longer than a key press; the field must not wait for it.
  const matchQuery = useDeferredValue(state.query);
  const matches = useMemo(() => filterMessages(messages, matchQuery, { showThinking: true }), [messages, matchQuery]);
  // The same set while the matching ids stay the same (a streamed delta leaves them), so the rows keep still.
  const lastIds = useRef<ReadonlySet<string>>(new Set());
  const matchIds = useMemo(() => {
    const ids = matches.map((message) => message.info.id);
    const before = lastIds.current;
    return before.size === ids.length && ids.every((id) => before.has(id)) ? before : new Set(ids);
  }, [matches]);
  useLayoutEffect(() => {
    lastIds.current = matchIds;
  }, [matchIds]);
  const count = matches.length;
  const current = count ? matches[((state.matchIndex % count) + count) % count] : undefined;
  const currentMatchId = current?.info.id ?? null;

  const update = useCallback(
    (change: (state: SearchState) => SearchState) => setStored((previous) => change(previous.sessionId === sessionId ? previous : closedFor(sessionId, previous.focusToken))),
    [sessionId],
  );
  const countRef = useRef(count);
  countRef.current = count;

  const openSearch = useCallback(() => update((s) => ({ ...s, open: true, matchIndex: 0, focusToken: s.focusToken + 1 })), [update]);
  const closeSearch = useCallback(() => update((s) => ({ ...s, open: false, query: '', matchIndex: 0 })), [update]);
  const toggleSearch = useCallback(
    () => update((s) => (s.open ? { ...s, open: false, query: '', matchIndex: 0 } : { ...s, open: true, focusToken: s.focusToken + 1 })),
    [update],
  );
  const setQuery = useCallback((query: string) => update((s) => ({ ...s, query, matchIndex: 0 })), [update]);
  const step = useCallback(
    (direction: 1 | -1) => {
      const total = countRef.current;
      if (!total) return;
      update((s) => ({ ...s, matchIndex: (((s.matchIndex + direction) % total) + total) % total }));
    },
    [update],
  );

  const openRef = useRef(state.open);
  openRef.current = state.open;
  useEffect(() => {
    if (!sessionId) return;
    const onKey = (event: KeyboardEvent) => {
      const action = sessionSearchKeyAction(event, openRef.current);
      // An Escape another control already handled (a picker, a menu, the search field itself) is not ours.
      if (!action || (action === 'close' && event.defaultPrevented)) return;
      event.preventDefault();
      if (action === 'open') openSearch();
      else if (action === 'close') closeSearch();
      else step(action === 'next' ? 1 : -1);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [sessionId, openSearch, closeSearch, step]);

  useEffect(() => {
    if (state.open && currentMatchId) appActions.setSelectedMessageId(currentMatchId);
  }, [state.open, currentMatchId]);

  return {
    open: state.open,
    query: state.query,
    matchQuery,
    matchIndex: state.matchIndex,
    focusToken: state.focusToken,
    matchIds,
    matchCount: count,
    currentMatchId,
    openSearch,
    closeSearch,
    toggleSearch,
    setQuery,
    step,
  };
}
