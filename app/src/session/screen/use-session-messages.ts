// The shown session's messages as the screen uses them: the page of the
// current size with slash commands attached, the part before a revert point,
// and whether the page still counts as loading.
import { useQuery } from '@tanstack/react-query';
import { useStore } from '@tanstack/react-store';
import { useMemo } from 'react';

import type { OpencodeSession } from '@/clients/opencode/sessions';
import { annotateSlashCommands, type SessionMessage } from '@/clients/prompts/messages';
import { messagesQuery, workspaceCommandsQuery } from '@/clients/queries/options';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { appStore } from '@/core/store';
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

  const messages = useMemo(() => {
    if (awaitingCommands || !sessionId) return [] as ScreenMessage[];
    return annotateSlashCommands(raw, remembered, commandList ?? []).map(withTimelineCommand);
  }, [awaitingCommands, sessionId, raw, remembered, commandList]);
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
