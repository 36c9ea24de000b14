// The shown session's messages as the screen uses them: the page of the
// current size with slash commands attached, the part before a revert point,
// and whether the page still counts as loading.
import { useQuery } from '@tanstack/react-query';
import { useStore } from '@tanstack/react-store';
import { useLayoutEffect, useMemo, useRef } from 'react';

import type { OpencodeSession } from '@/clients/opencode/sessions';
import { annotateSlashCommands, type SessionMessage } from '@/clients/prompts/messages';
import { messagesQuery, workspaceCommandsQuery } from '@/clients/queries/options';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { appStore } from '@/core/store';
import { mapChanged } from '@/lib/map-changed';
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

export function useSessionMessages(
  connection: WorkspaceConnection | null,
  sessionId: string | null,
  session: OpencodeSession | null,
  pageSize: number,
): SessionMessagesView {
  const page = useQuery(messagesQuery(connection, sessionId, pageSize));
  const commands = useQuery(workspaceCommandsQuery(connection));
  const remembered = useStore(appStore, (s) => s.slashCommandByMessageId);

  const raw = Array.isArray(page.data) ? (page.data as SessionMessage[]) : noMessages;
  const awaitingCommands = Boolean(sessionId) && raw.length > 0 && commands.isPending && commands.isFetching;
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
