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
import { appActions, appStore } from '@/core/store';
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
/** A prompt sent where no engine can be waited for (no workspace connected): it stays in the composer. */
export const NO_ENGINE_NOTICE = '工作区未连接，消息未发送，仍在输入框中。';
/** The kind of an error turn a failed send recorded (toasted when it failed). */
export const SEND_ERROR_KIND = 'send';

export interface ComposerSendInput {
  connection: WorkspaceConnection | null;
  sessionId: string | null;
  /** The workspace whose drafts the composer shows, and where its sends go (the connection's when not given). */
  workspaceId?: string | null;
  /** The engine cannot take a prompt now (starting, reloading, a switch under way): a send waits for `engineAnswers`. */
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
// mixed with (or cleared along with) a prompt on its way. Each workspace has
// its own line: its sends are posted one after another in the order of their
// Enter, and a send that hangs in one workspace holds nothing of another.
// Prompts written on the empty page while its session is being made all go to
// that one session. A send that fails gives its content, and every later one
// for the same session, back to the composer. A send made while the engine
// cannot take it (starting, reloading, a switch under way) waits in its place
// for the answer (and the ones after it wait behind it); when the engine does
// not answer it is given back the same way, with a word of why. The session
// shows as running only once OpenCode took the prompt.

/** One session made for the empty page's sends, shared by those queued while it is made. */
interface Creation {
  workspaceId: string;
  create: () => Promise<string | null>;
  session: Promise<string | null> | null;
  settled: boolean;
}

interface QueuedSend {
  /** The workspace it goes to. */
  workspaceId: string;
  /** Where it goes; a send held for the engine's answer goes where the engine answered. */
  connection: WorkspaceConnection | null;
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

/** Each workspace's sends not yet delivered, in the order of their Enter. */
const lines = new Map<string, QueuedSend[]>();
const draining = new Set<string>();
const openCreations = new Map<string, Creation>();

function creationFor(workspaceId: string, create: () => Promise<string | null>): Creation {
  const open = openCreations.get(workspaceId);
  if (open && !open.settled) return open;
  const creation: Creation = { workspaceId, create, session: null, settled: false };
  openCreations.set(workspaceId, creation);
  return creation;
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
  a.workspaceId === b.workspaceId && (a.creation ? a.creation === b.creation : !b.creation && a.sessionId === b.sessionId);

/** Takes the failed send and every later queued one for the same session out, and gives them back. */
function giveBack(item: QueuedSend, session: string | null): void {
  const line = lines.get(item.workspaceId) ?? [];
  const later = line.filter((other) => sameTarget(item, other));
  for (const other of later) line.splice(line.indexOf(other), 1);
  restoreComposerContent(item.workspaceId, session ?? item.sessionId, joinComposerContents([item.content, ...later.map((other) => other.content)]));
}

function enqueue(item: QueuedSend): Promise<void> {
  const line = lines.get(item.workspaceId) ?? [];
  lines.set(item.workspaceId, line);
  line.push(item);
  return drain(item.workspaceId);
}

async function drain(workspaceId: string): Promise<void> {
  if (draining.has(workspaceId)) return;
  draining.add(workspaceId);
  try {
    const line = lines.get(workspaceId) ?? [];
    for (let item = line.shift(); item; item = line.shift()) await deliver(item);
  } finally {
    draining.delete(workspaceId);
    if (!lines.get(workspaceId)?.length) lines.delete(workspaceId);
  }
}

/** Whether events of the session (a status) arrive while `during` runs. */
async function watchStatus<T>(session: string, during: () => Promise<T>): Promise<{ value: T; reported: boolean }> {
  let reported = false;
  const seen = () => {
    if (appStore.state.sessionStatusById[session] !== undefined) reported = true;
  };
  const subscription = appStore.subscribe(seen);
  try {
    return { value: await during(), reported };
  } finally {
    subscription.unsubscribe();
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
  const { text, content, commands, agent, model, variant, queryClient } = item;
  const connection = item.connection!;
  const workspaceId = item.workspaceId;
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

  let reported = false;
  try {
    ({ reported } = await watchStatus(session, () =>
      submitComposerPrompt(
        connection,
        session,
        { text, attachments: attachments.map(({ name, mimeType, file }) => ({ name, mimeType, file })), mode: 'prompt', ...(messageId ? { messageId } : {}) },
        { agent: agent ?? undefined, model: model ?? undefined, variant: variant ?? undefined },
        { queryClient },
      ),
    ));
  } catch (error) {
    giveBack(item, session);
    const message = errorMessageText(error);
    if (isRequestTimeoutMessage(message)) {
      // OpenCode may have taken it: its run is shown until the events tell.
      appActions.setActiveRunSessionId(session);
      appActions.setSessionStatus(session, 'running');
      appActions.reportSessionSubmitTimeout(session, message, null);
      toast.warning(SUBMIT_TIMEOUT_TOAST);
      return;
    }
    const shown = message || '发送失败。';
    toast.error(shown);
    // The chat shows it too, at its end, where the reply would have come.
    appActions.appendSessionErrorTurn(session, shown, { afterMessageID: null, kind: SEND_ERROR_KIND });
    appActions.setActiveRunSessionId(null);
    appActions.rememberPendingSlashCommand(session, null);
    if (messageId) appActions.rememberSlashCommandForMessage(session, messageId, null);
    appActions.setSessionStatus(session, 'error');
    return;
  }
  // OpenCode took the prompt: its reply exists. The event stream may have
  // told of it (even of its end) while the post was answered; then it knows better.
  if (!reported) {
    appActions.setActiveRunSessionId(session);
    appActions.setSessionStatus(session, 'running');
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
    if (!hasSomethingToSend(snapshot)) return;
    const workspaceId = latest.current.workspaceId || connection?.workspace.id || null;
    // Held for the engine: it is starting or reloading, a switch is under way,
    // or the connection at hand is another workspace's.
    const hold = waiting || !connection || connection.workspace.id !== workspaceId;
    if (!workspaceId || (hold && !engineAnswers)) {
      // Nothing leaves the composer, and the user is told why.
      toast.warning(NO_ENGINE_NOTICE);
      return;
    }
    const text = composeSubmitText(expandPastedChips(snapshot.text, snapshot.pastes), snapshot.commandToken, snapshot.mentionTokens);

    // The sent content leaves the composer (and the session's draft) now;
    // keys typed from here on start the next prompt.
    appActions.setComposerText('');
    reset();
    if (sessionId) clearSessionDraft(workspaceId, sessionId);

    await enqueue({
      workspaceId,
      connection: hold ? null : connection,
      sessionId,
      creation: sessionId ? null : creationFor(workspaceId, createWorkspaceSession),
      engine: hold && engineAnswers ? engineAnswers(workspaceId) : null,
      content: snapshot,
      text,
      commands,
      agent,
      model,
      variant,
      queryClient,
      navigate: (session) => void navigate({ to: '/session/$sessionId', params: { sessionId: session } }),
    });
  };
}
