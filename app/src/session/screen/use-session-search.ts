// The in-session search: its state (kept per shown session) and the window
// shortcuts, held by the screen; the matching messages and the selected
// message that follows the current match, worked out beside the message list
// (a streamed delta redraws that part, never the screen around it).
import { useCallback, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState, type MutableRefObject } from 'react';

import { filterMessages, type SessionMessage } from '@/clients/prompts/messages';
import { appActions } from '@/core/store';
import { focusComposer } from '../composer/composer-focus';
import { sessionSearchKeyAction } from './session-search-keys';

interface SearchState {
  matchIndex: number;
  open: boolean;
  query: string;
  sessionId: string | null;
  /** Bumped on every open so the field takes focus again. */
  focusToken: number;
}

/** The search's state and its actions, without the matches. */
export interface SessionSearchControls {
  sessionId: string | null;
  open: boolean;
  /** What the field shows, at once. */
  query: string;
  matchIndex: number;
  focusToken: number;
  /** The number of matches, as the matching part last counted them (stepping wraps around it). */
  countRef: MutableRefObject<number>;
  openSearch(): void;
  closeSearch(): void;
  toggleSearch(): void;
  setQuery(query: string): void;
  step(direction: 1 | -1): void;
}

export interface SessionSearch extends SessionSearchControls {
  /** The query the matches, the counter and the highlight follow: the field's, once a long session has caught up with typing. */
  matchQuery: string;
  matchIds: ReadonlySet<string>;
  matchCount: number;
  currentMatchId: string | null;
}

const closedFor = (sessionId: string | null, focusToken = 0): SearchState => ({ matchIndex: 0, open: false, query: '', sessionId, focusToken });

export function useSessionSearchControls(sessionId: string | null): SessionSearchControls {
  const [stored, setStored] = useState<SearchState>(() => closedFor(sessionId));
  const state = stored.sessionId === sessionId ? stored : closedFor(sessionId, stored.focusToken);

  const update = useCallback(
    (change: (state: SearchState) => SearchState) => setStored((previous) => change(previous.sessionId === sessionId ? previous : closedFor(sessionId, previous.focusToken))),
    [sessionId],
  );
  const countRef = useRef(0);
  const openRef = useRef(state.open);
  openRef.current = state.open;

  const openSearch = useCallback(() => update((s) => ({ ...s, open: true, matchIndex: 0, focusToken: s.focusToken + 1 })), [update]);
  // Closed, the search hands the keys back to the composer (its field leaves the page with it).
  const closeSearch = useCallback(() => {
    update((s) => ({ ...s, open: false, query: '', matchIndex: 0 }));
    focusComposer();
  }, [update]);
  const toggleSearch = useCallback(
    () => {
      if (openRef.current) closeSearch();
      else update((s) => ({ ...s, open: true, focusToken: s.focusToken + 1 }));
    },
    [update, closeSearch],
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

  return useMemo(
    () => ({ sessionId, open: state.open, query: state.query, matchIndex: state.matchIndex, focusToken: state.focusToken, countRef, openSearch, closeSearch, toggleSearch, setQuery, step }),
    [sessionId, state.open, state.query, state.matchIndex, state.focusToken, openSearch, closeSearch, toggleSearch, setQuery, step],
  );
}

/** The search's matches among `messages`, with the controls they follow. */
export function useSessionSearchMatches<T extends SessionMessage>(controls: SessionSearchControls, messages: readonly T[]): SessionSearch {
  // Matching and highlighting a long session may take longer than a key press; the field must not wait for it.
  const matchQuery = useDeferredValue(controls.query);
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
  const current = count ? matches[((controls.matchIndex % count) + count) % count] : undefined;
  const currentMatchId = current?.info.id ?? null;
  controls.countRef.current = count;

  const { open } = controls;
  useEffect(() => {
    if (open && currentMatchId) appActions.setSelectedMessageId(currentMatchId);
  }, [open, currentMatchId]);

  return useMemo(() => ({ ...controls, matchQuery, matchIds, matchCount: count, currentMatchId }), [controls, matchQuery, matchIds, count, currentMatchId]);
}

/** The search's state and its matches in one: for a view that holds both the controls and the messages. */
export function useSessionSearch<T extends SessionMessage>(sessionId: string | null, messages: readonly T[]): SessionSearch {
  return useSessionSearchMatches(useSessionSearchControls(sessionId), messages);
}
