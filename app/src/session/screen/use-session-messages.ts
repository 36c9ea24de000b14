// The shown session's messages: the page of the current size with slash
// commands attached, the part before a revert point, and whether the page
// still counts as loading. The screen itself reads only a summary of the page
// that a streamed delta leaves alone (the count, the recent files); the list
// reads the messages.
import { useQuery } from '@tanstack/react-query';
import { useStore } from '@tanstack/react-store';
import { useCallback, useLayoutEffect, useMemo, useRef } from 'react';

import type { OpencodeSession } from '@/clients/opencode/sessions';
import { annotateSlashCommands, type SessionMessage } from '@/clients/prompts/messages';
import { messagesQuery, workspaceCommandsQuery } from '@/clients/queries/options';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { appStore } from '@/core/store';
import { mapChanged } from '@/lib/map-changed';
import { nextRecentFiles, type RecentFiles } from '@/session/composer/recent-files';
import { isSessionLoading, syncKey, visibleMessages } from './session-view';
import { withTimelineCommand, type ScreenMessage } from './timeline-messages';

export interface SessionMessagesView {
  /** The page's messages (empty while they wait for the first command list). */
  messages: readonly ScreenMessage[];
  visible: readonly ScreenMessage[];
  loading: boolean;
  syncKey: string | null;
}

const noMessages: readonly SessionMessage[] = [];

const NO_SCREEN_MESSAGES: readonly ScreenMessage[] = [];

interface Annotated {
  raw: readonly SessionMessage[];
  remembered: unknown;
  commandList: unknown;
  out: readonly ScreenMessage[];
}

export interface SessionPageSummary {
  /** The number of the page's messages (0 while they wait for the first command list). */
  count: number;
  loading: boolean;
  syncKey: string | null;
  /** The files the shown messages touched, newest first; the same array while they stay the same. */
  recentFiles: string[];
}

interface PageDigest {
  count: number;
  recentFiles: string[];
}

const NO_FILES: string[] = [];

const revertPointOf = (session: OpencodeSession | null) => {
  const point = (session as { revert?: { messageID?: unknown } | null } | null)?.revert?.messageID;
  return typeof point === 'string' ? point : null;
};

/** Whether the page waits for the workspace's command list before it is shown. */
function useAwaitingCommands(connection: WorkspaceConnection | null, sessionId: string | null, count: number) {
  const commands = useQuery(workspaceCommandsQuery(connection));
  return { commands, awaiting: Boolean(sessionId) && count > 0 && commands.isPending && commands.isFetching };
}

/** The page as the screen around the list needs it: a streamed delta that only grows a reply changes none of it. */
export function useSessionPageSummary(connection: WorkspaceConnection | null, sessionId: string | null, session: OpencodeSession | null, pageSize: number): SessionPageSummary {
  const revertPoint = revertPointOf(session);
  // The files of the list last digested: a delta that names no new file finds them again without a walk through the session.
  const files = useRef<RecentFiles | null>(null);
  const digest = useCallback(
    (data: unknown): PageDigest => {
      const raw = Array.isArray(data) ? (data as SessionMessage[]) : noMessages;
      const shown = revertPoint ? visibleMessages(raw, { revert: { messageID: revertPoint } }) : raw;
      files.current = nextRecentFiles(files.current, shown);
      return { count: raw.length, recentFiles: files.current.files };
    },
    [revertPoint],
  );
  // The digest is shared structurally with the last one: the same object while the count and the files stay.
  const page = useQuery({ ...messagesQuery(connection, sessionId, pageSize), select: digest });
  const rawCount = page.data?.count ?? 0;
  const { awaiting } = useAwaitingCommands(connection, sessionId, rawCount);
  const count = awaiting || !sessionId ? 0 : rawCount;
  const loading = isSessionLoading({ sessionId, messageCount: count, awaitingCommands: awaiting, pagePending: page.isPending, pageFetching: page.isFetching });
  const recentFiles = count && page.data ? page.data.recentFiles : NO_FILES;
  return { count, loading, syncKey: syncKey(loading, sessionId, page.fetchStatus, count), recentFiles };
}

export function useSessionMessages(
  connection: WorkspaceConnection | null,
  sessionId: string | null,
  session: OpencodeSession | null,
  pageSize: number,
): SessionMessagesView {
  const page = useQuery(messagesQuery(connection, sessionId, pageSize));
  const remembered = useStore(appStore, (s) => s.slashCommandByMessageId);

  const raw = Array.isArray(page.data) ? (page.data as SessionMessage[]) : noMessages;
  const { commands, awaiting: awaitingCommands } = useAwaitingCommands(connection, sessionId, raw.length);
  const commandList = commands.data;

  // Each message annotated once per version: a streamed delta annotates only the message it changed.
  const last = useRef<Annotated | null>(null);
  const messages = useMemo(() => {
    if (awaitingCommands || !sessionId) return NO_SCREEN_MESSAGES;
    const before = last.current?.remembered === remembered && last.current.commandList === commandList ? last.current : null;
    const annotate = (message: SessionMessage) => withTimelineCommand(annotateSlashCommands([message], remembered, commandList ?? [])[0]);
    return mapChanged(before?.raw ?? null, before?.out ?? null, raw, annotate);
  }, [awaitingCommands, sessionId, raw, remembered, commandList]);
  useLayoutEffect(() => {
    if (messages !== NO_SCREEN_MESSAGES) last.current = { raw, remembered, commandList, out: messages };
  }, [raw, remembered, commandList, messages]);
  const visible = useMemo(() => visibleMessages(messages, session), [messages, session]);

  const loading = isSessionLoading({
    sessionId,
    messageCount: messages.length,
    awaitingCommands,
    pagePending: page.isPending,
    pageFetching: page.isFetching,
  });
  return { messages, visible, loading, syncKey: syncKey(loading, sessionId, page.fetchStatus, messages.length) };
}
