// Folds one OpenCode stream event into the query cache and the store. Cache
// writes go through the pure folds, so an event that changes nothing leaves
// every cached value (and every renderer subscribed to it) untouched. The
// store, toasts and reload detection arrive as sinks so this stays testable.
import type { QueryClient, QueryKey } from '@tanstack/react-query';
import { normalizeTodos, type Todo } from '../../clients/queries/helpers';
import {
  mcpStatusQueryKey,
  messagesQueryKey,
  permissionsQueryKey,
  questionsQueryKey,
  sessionsQueryKey,
  sessionTodosQueryKey,
  workspaceCommandsQueryKey,
} from '../../clients/queries/keys';
import { markFoldedList, noteStreamFold } from '../../clients/queries/message-list-sharing';
import type { WorkspaceConnection } from '../../clients/workspace-connection';
import { parseSlashCommand } from '../../lib/slash-command';
import * as messageFolds from './message-folds';
import * as records from './record-folds';
import { noteMessageSeen } from './seen-messages';
import { promptsUnderWay } from '../../clients/prompts/prompts-under-way';
import { isRecord, RUN_STATE_SYNCED, textOf, trimmedText, type StreamEvent } from './stream-event';
import { streamSinkRules, type StreamSinks } from './stream-sinks';

export interface ApplyStreamEventInput {
  activeSessionId: string | null;
  event: StreamEvent;
  onActiveSessionDeleted?: (sessionId: string) => void;
  onHotReloadApplied?: () => void;
  queryClient: QueryClient;
  workspaceConfig: WorkspaceConnection | null;
  sinks: StreamSinks;
  now?: () => number;
}

type MessageList = readonly messageFolds.StreamMessage[];

// The parts that show a reply on the screen.
const REPLY_PARTS = new Set(['text', 'reasoning', 'tool']);

export function applyStreamEvent(input: ApplyStreamEventInput): void {
  const { event, queryClient: qc, workspaceConfig: conn, sinks, activeSessionId } = input;
  const now = input.now ?? Date.now;
  const p = isRecord(event.properties) ? event.properties : null;
  const session = p ? textOf(p.sessionID) : '';

  const setList = <T>(key: QueryKey, fold: (list: readonly T[]) => readonly T[] | null) =>
    qc.setQueryData<readonly T[]>(key, (current) => {
      const list = Array.isArray(current) ? current : [];
      const next = fold(list);
      return next === null || next === list ? current : next;
    });
  const activeLists = (fold: (list: MessageList) => MessageList) => {
    if (!activeSessionId) return;
    qc.setQueriesData<MessageList>({ queryKey: messagesQueryKey(conn, activeSessionId) }, (current) => {
      const list = messageFolds.asMessageList(current);
      const next = fold(list);
      if (next === list) return current;
      noteStreamFold(activeSessionId);
      return markFoldedList(next);
    });
  };
  const setTodos = (sessionId: string, todos: Todo[]) => qc.setQueryData(sessionTodosQueryKey(conn, sessionId), todos);
  const invalidateMessages = (sessionId: string) => qc.invalidateQueries({ queryKey: messagesQueryKey(conn, sessionId) });
  const rules = streamSinkRules(sinks);
  // The id of the newest message the cache holds for a session (the one a failure follows).
  const newestMessageId = (sessionId: string): string | null => {
    let best: MessageList = [];
    for (const [, data] of qc.getQueriesData({ queryKey: messagesQueryKey(conn, sessionId) })) {
      const list = messageFolds.asMessageList(data);
      if (list.length >= best.length) best = list;
    }
    return textOf(best.at(-1)?.info?.id) || null;
  };

  switch (event.type) {
    case 'opencode.hotreload.applied':
      input.onHotReloadApplied?.();
      return;
    case 'tui.toast.show':
    case 'tui.prompt.append':
    case 'installation.update-available':
    case 'mcp.browser.open.failed':
    case 'worktree.failed':
    case 'workspace.failed':
    case 'workspace.ready':
    case 'worktree.ready':
      rules.notice(event.type, p);
      return;
    case 'mcp.tools.changed':
      void qc.invalidateQueries({ queryKey: mcpStatusQueryKey(conn), exact: true });
      void qc.invalidateQueries({ queryKey: workspaceCommandsQueryKey(conn) });
      return;
    case 'session.created':
    case 'session.updated': {
      const record = records.sessionFromEvent(p);
      if (record) setList<records.StreamSession>(sessionsQueryKey(conn), (list) => records.upsertSession(list, record));
      return;
    }
    case 'session.deleted': {
      const id = (p && isRecord(p.info) ? trimmedText(p.info.id) : '') || trimmedText(session);
      if (!id) return;
      setList<records.StreamSession>(sessionsQueryKey(conn), (list) => records.removeSession(list, id));
      qc.removeQueries({ queryKey: messagesQueryKey(conn, id) });
      qc.removeQueries({ queryKey: sessionTodosQueryKey(conn, id), exact: true });
      rules.sessionDeleted(id);
      if (id === activeSessionId) input.onActiveSessionDeleted?.(id);
      return;
    }
    case 'session.compacted':
      if (!session) return;
      rules.stopRunIfActive(session);
      sinks.clearSessionStatus(session);
      void qc.invalidateQueries({ queryKey: sessionsQueryKey(conn), exact: true });
      void invalidateMessages(session);
      return;
    case 'session.diff':
      void qc.invalidateQueries({ queryKey: sessionsQueryKey(conn), exact: true });
      return;
    case 'session.status': {
      const status = session && p ? records.normalizeSessionStatus(p.status) : null;
      if (!status) return;
      if (status === 'idle') {
        promptsUnderWay.ended(session);
        return rules.endRun(session);
      }
      sinks.confirmSessionSubmitProgress(session);
      sinks.setActiveRunSessionId(session);
      sinks.setSessionStatus(session, status);
      return;
    }
    case 'session.idle':
      if (!session) return;
      promptsUnderWay.ended(session);
      rules.endRun(session);
      void qc.invalidateQueries({ queryKey: sessionsQueryKey(conn), exact: true });
      void invalidateMessages(session);
      void qc.invalidateQueries({ queryKey: sessionTodosQueryKey(conn, session), exact: true });
      return;
    case 'session.error':
      if (!session || !p) return;
      promptsUnderWay.ended(session);
      rules.sessionError(session, p.error, newestMessageId(session));
      void invalidateMessages(session);
      return;
    case 'permission.asked':
    case 'question.asked': {
      const key = event.type === 'permission.asked' ? permissionsQueryKey(conn) : questionsQueryKey(conn);
      const current = qc.getQueryData<readonly records.PendingRequest[]>(key) ?? [];
      const next = records.upsertPendingRequest(Array.isArray(current) ? current : [], p, now());
      if (!next) return;
      void qc.cancelQueries({ queryKey: key, exact: true });
      qc.setQueryData(key, next);
      return;
    }
    case 'permission.replied':
    case 'question.replied':
    case 'question.rejected': {
      const key = event.type === 'permission.replied' ? permissionsQueryKey(conn) : questionsQueryKey(conn);
      if (!p || !(trimmedText(p.requestID) || trimmedText(p.id))) return;
      void qc.cancelQueries({ queryKey: key, exact: true });
      setList<records.PendingRequest>(key, (list) => records.removePendingRequest(list, p));
      return;
    }
    case 'todo.updated':
      if (session && p && Array.isArray(p.todos)) setTodos(session, normalizeTodos(p.todos));
      return;
    case 'message.created':
    case 'message.updated': {
      if (!p || !isRecord(p.info) || !textOf(p.info.id)) return;
      const info = p.info as messageFolds.StreamMessageInfo;
      const infoSession = textOf(info.sessionID);
      rules.messageSeen(infoSession, info);
      if (infoSession && infoSession === activeSessionId) activeLists((list) => messageFolds.upsertMessageInfo(list, info));
      return;
    }
    case 'command.executed': {
      const messageId = p ? textOf(p.messageID) : '';
      const name = p ? trimmedText(p.name) : '';
      if (!session || !messageId || !name) return;
      const args = textOf(p?.arguments);
      const parsed = parseSlashCommand(`/${name}${args ? ` ${args}` : ''}`);
      if (parsed) sinks.rememberSlashCommandForMessage(session, messageId, parsed);
      return;
    }
    case 'message.removed':
      if (session && session === activeSessionId && p && textOf(p.messageID)) {
        activeLists((list) => messageFolds.removeMessage(list, textOf(p.messageID)));
      }
      return;
    case 'message.part.updated': {
      if (!p || !isRecord(p.part)) return;
      const part = p.part as messageFolds.StreamPart;
      const partSession = textOf(part.sessionID);
      sinks.confirmSessionSubmitProgress(partSession, textOf(part.messageID) || null);
      // What the user sees of a reply (not the step that begins it) ends the wait on it.
      if (partSession && REPLY_PARTS.has(textOf(part.type))) promptsUnderWay.partSeen(partSession, textOf(part.messageID));
      // OpenCode writes a part before it tells of it: a send waiting on its prompt's parts learns they are stored
      if (partSession && textOf(part.id)) noteMessageSeen(partSession, textOf(part.id));
      const todos = records.todosFromToolPart(part);
      if (todos && partSession) setTodos(partSession, todos);
      sinks.detectReload?.(part);
      if (partSession && partSession === activeSessionId && textOf(part.id) && textOf(part.messageID)) {
        activeLists((list) => messageFolds.upsertPart(list, part, textOf(p.delta), now()));
      }
      return;
    }
    case 'message.part.delta': {
      if (!p) return;
      const messageID = textOf(p.messageID);
      if (session && messageID) {
        sinks.confirmSessionSubmitProgress(session, messageID);
        if (textOf(p.field) === 'text') promptsUnderWay.partSeen(session, messageID);
      }
      const ref = { messageID, partID: textOf(p.partID), field: textOf(p.field), delta: textOf(p.delta) };
      if (session && session === activeSessionId && ref.messageID && ref.partID && ref.field && ref.delta) {
        activeLists((list) => messageFolds.appendPartDelta(list, ref));
      }
      return;
    }
    case 'message.part.removed': {
      const messageId = p ? textOf(p.messageID) : '';
      const partId = p ? textOf(p.partID) : '';
      if (session && session === activeSessionId && messageId && partId) activeLists((list) => messageFolds.removePart(list, messageId, partId));
      return;
    }
    case RUN_STATE_SYNCED:
      sinks.setRunStateSynced?.(true);
      return;
    default:
      return;
  }
}
