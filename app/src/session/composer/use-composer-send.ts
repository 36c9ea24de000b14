import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useNavigate } from '@tanstack/react-router';
import { useRef } from 'react';
import { toast } from 'sonner';

import { clearSessionDraft } from '@/clients/drafts/drafts';
import { formatModelRef, type ModelRef } from '@/clients/prompts/models';
import type { ComposerCommand } from '@/clients/prompts/session-actions';
import { submitComposerPrompt } from '@/clients/prompts/submit';
import { messagesQueryKey, sessionsQueryKey } from '@/clients/queries/keys';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { appActions } from '@/core/store';
import { rememberSessionAgent } from '@/lib/agent-memory';
import { createMessageId } from '@/lib/message-id';
import { errorMessageText, isRequestTimeoutMessage } from '@/lib/redact';
import { parseSlashCommand } from '@/lib/slash-command';
import { expandPastedChips } from './pasted-chips';
import { composeSubmitText } from './submit-text';
import {
  createdSessionKnown,
  followCreatedSession,
  isComposerShowing,
  joinComposerContents,
  restoreComposerContent,
  type ComposerContent,
} from './use-composer-draft';

export const SUBMIT_TIMEOUT_TOAST = '请求已超时，正在等待工作线程是否继续执行。';
/** A prompt sent while the engine was starting, given back because the engine never answered. */
export const ENGINE_SILENT_TOAST = '工作区引擎没有响应，消息已放回输入框。';
/** The kind of an error turn a failed send recorded (toasted when it failed). */
export const SEND_ERROR_KIND = 'send';

export interface ComposerSendInput {
  connection: WorkspaceConnection | null;
  sessionId: string | null;
  /** The workspace whose drafts the composer shows (the connection's when not given). */
  workspaceId?: string | null;
  /** The engine has not answered yet: a send waits for `engineAnswers` (without it, nothing is sent and the content stays). */
  waiting?: boolean;
  /** Settles once the workspace's engine answers, with the connection it answers on; null when it will not. */
  engineAnswers?: ((workspaceId: string) => Promise<WorkspaceConnection | null>) | null;
  createWorkspaceSession: () => Promise<string | null>;
  commands: readonly ComposerCommand[];
  agent: string | null;
  model: ModelRef | null;
  variant: string | null;
  /** The composer's content at the moment of sending. */
  content: () => ComposerContent;
  /** Empties the composer's chips, pastes, files and picker (the text is the store's). */
  reset: () => void;
}

export const hasSomethingToSend = (content: ComposerContent) =>
  Boolean(content.commandToken) || content.mentionTokens.length > 0 || content.text.trim() !== '' || Boolean(content.attachments?.length);

// Sends leave the composer at once, so what the user types next is never
// mixed with (or cleared along with) a prompt on its way. They are posted one
// after another in the order of their Enter; prompts written on the empty page
// while its session is being made all go to that one session. A send that
// fails gives its content, and every later one for the same session, back to
// the composer. A send made while the engine has not answered yet waits in
// its place for the answer (and the ones after it wait behind it); when the
// engine does not answer it is given back the same way.

/** One session made for the empty page's sends, shared by those queued while it is made. */
interface Creation {
  workspaceId: string;
  create: () => Promise<string | null>;
  session: Promise<string | null> | null;
  settled: boolean;
}

interface QueuedSend {
  /** Where it goes; a send held for the engine's answer goes where the engine answered. */
  connection: WorkspaceConnection;
  /** The session shown when Enter was pressed; null on the empty page. */
  sessionId: string | null;
  creation: Creation | null;
  /** Set when Enter came before the engine answered: the connection it answered on, or null when it will not. */
  engine: Promise<WorkspaceConnection | null> | null;
  content: ComposerContent;
  text: string;
  commands: readonly ComposerCommand[];
  agent: string | null;
  model: ModelRef | null;
  variant: string | null;
  queryClient: QueryClient;
  navigate: (to: string) => void;
}

const queue: QueuedSend[] = [];
let draining = false;
let openCreation: Creation | null = null;

function creationFor(workspaceId: string, create: () => Promise<string | null>): Creation {
  if (openCreation && !openCreation.settled && openCreation.workspaceId === workspaceId) return openCreation;
  openCreation = { workspaceId, create, session: null, settled: false };
  return openCreation;
}

function sessionOf(item: QueuedSend): Promise<string | null> {
  const creation = item.creation;
  if (!creation) return Promise.resolve(item.sessionId);
  if (!creation.session) {
    const workspaceId = creation.workspaceId;
    followCreatedSession(workspaceId);
    creation.session = creation
      .create()
      .catch((error: unknown) => {
        toast.error(errorMessageText(error));
        return null;
      })
      .then((session) => {
        creation.settled = true;
        createdSessionKnown(workspaceId, session);
        return session;
      });
  }
  return creation.session;
}

const sameTarget = (a: QueuedSend, b: QueuedSend) =>
  a.connection.workspace.id === b.connection.workspace.id && (a.creation ? a.creation === b.creation : !b.creation && a.sessionId === b.sessionId);

/** Takes the failed send and every later queued one for the same session out, and gives them back. */
function giveBack(item: QueuedSend, session: string | null): void {
  const later = queue.filter((other) => sameTarget(item, other));
  for (const other of later) queue.splice(queue.indexOf(other), 1);
  restoreComposerContent(item.connection.workspace.id, session ?? item.sessionId, joinComposerContents([item.content, ...later.map((other) => other.content)]));
}

async function drain(): Promise<void> {
  if (draining) return;
  draining = true;
  try {
    for (let item = queue.shift(); item; item = queue.shift()) await deliver(item);
  } finally {
    draining = false;
  }
}

async function deliver(item: QueuedSend): Promise<void> {
  if (item.engine) {
    const answered = await item.engine;
    if (!answered) {
      // The empty page's next send makes its session afresh.
      if (item.creation && !item.creation.session) item.creation.settled = true;
      giveBack(item, null);
      toast.error(ENGINE_SILENT_TOAST);
      return;
    }
    item.connection = answered;
  }
  const { connection, text, content, commands, agent, model, variant, queryClient } = item;
  const workspaceId = connection.workspace.id;
  const session = await sessionOf(item);
  if (!session) {
    giveBack(item, null);
    return;
  }

  const slash = parseSlashCommand(text);
  const messageId = slash ? createMessageId() : undefined;
  if (slash && messageId) {
    const source = content.commandToken?.command?.source ?? commands.find((command) => command.name === slash.command)?.source;
    const record = { ...slash, ...(source ? { source } : {}) };
    appActions.rememberSlashCommandForMessage(session, messageId, record);
    appActions.rememberPendingSlashCommand(session, record);
  }
  const attachments = content.attachments ?? [];
  // Remembered by name and type: preview URLs go with the composer's attachments.
  if (text.trim() || attachments.length)
    appActions.rememberLastSubmittedPrompt(session, { text: text.trim(), attachments: attachments.map(({ name, mimeType }) => ({ name, mimeType })) });
  appActions.setActiveRunSessionId(session);
  appActions.setSessionStatus(session, 'running');

  try {
    await submitComposerPrompt(
      connection,
      session,
      { text, attachments: attachments.map(({ name, mimeType, file }) => ({ name, mimeType, file })), mode: 'prompt', ...(messageId ? { messageId } : {}) },
      { agent: agent ?? undefined, model: model ?? undefined, variant: variant ?? undefined },
      { queryClient },
    );
  } catch (error) {
    giveBack(item, session);
    const message = errorMessageText(error);
    if (isRequestTimeoutMessage(message)) {
      appActions.reportSessionSubmitTimeout(session, message, null);
      toast.warning(SUBMIT_TIMEOUT_TOAST);
      return;
    }
    toast.error(message);
    // The chat shows it too, at its end, where the reply would have come.
    appActions.appendSessionErrorTurn(session, message || '发送失败。', { afterMessageID: null, kind: SEND_ERROR_KIND });
    appActions.setActiveRunSessionId(null);
    appActions.rememberPendingSlashCommand(session, null);
    if (messageId) appActions.rememberSlashCommandForMessage(session, messageId, null);
    appActions.setSessionStatus(session, 'error');
    return;
  }

  if (agent) rememberSessionAgent(workspaceId, session, agent);
  appActions.rememberComposerControls(session, { agent, modelRef: model ? formatModelRef(model) : null, variant });
  void queryClient.invalidateQueries({ queryKey: sessionsQueryKey(connection) });
  void queryClient.invalidateQueries({ queryKey: messagesQueryKey(connection, session) });
  // Only a page that shows the sent session moves to it (a send from the
  // empty page has moved there already); another session's page stays.
  if (isComposerShowing(workspaceId, session)) item.navigate(session);
}

/** The send routine shared by the Enter key and the send button. */
export function useComposerSend(input: ComposerSendInput) {
  const queryClient = useQueryClient();
  const navigate = useNavigate();
  const latest = useRef(input);
  latest.current = input;

  return async function send(): Promise<void> {
    const { connection, sessionId, waiting, engineAnswers, createWorkspaceSession, commands, agent, model, variant, content, reset } = latest.current;
    const snapshot = content();
    if (!connection || (waiting && !engineAnswers) || !hasSomethingToSend(snapshot)) return;
    const workspaceId = connection.workspace.id;
    const text = composeSubmitText(expandPastedChips(snapshot.text, snapshot.pastes), snapshot.commandToken, snapshot.mentionTokens);

    // The sent content leaves the composer (and the session's draft) now;
    // keys typed from here on start the next prompt.
    appActions.setComposerText('');
    reset();
    if (sessionId) clearSessionDraft(latest.current.workspaceId ?? workspaceId, sessionId);

    queue.push({
      connection,
      sessionId,
      creation: sessionId ? null : creationFor(workspaceId, createWorkspaceSession),
      engine: waiting && engineAnswers ? engineAnswers(workspaceId) : null,
      content: snapshot,
      text,
      commands,
      agent,
      model,
      variant,
      queryClient,
      navigate: (session) => void navigate({ to: '/session/$sessionId', params: { sessionId: session } }),
    });
    await drain();
  };
}
