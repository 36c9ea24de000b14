import { useQueryClient } from '@tanstack/react-query';
import { useNavigate } from '@tanstack/react-router';
import { useRef } from 'react';
import { toast } from 'sonner';

import { clearSessionDraft, sessionDraftKey } from '@/clients/drafts/drafts';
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
import { announceComposerSent, carryComposerContent, dropCarriedComposerContent, type ComposerContent } from './use-composer-draft';

export const SUBMIT_TIMEOUT_TOAST = '请求已超时，正在等待工作线程是否继续执行。';
/** The kind of an error turn a failed send recorded (toasted when it failed). */
export const SEND_ERROR_KIND = 'send';

export interface ComposerSendInput {
  connection: WorkspaceConnection | null;
  sessionId: string | null;
  createWorkspaceSession: () => Promise<string | null>;
  commands: readonly ComposerCommand[];
  agent: string | null;
  model: ModelRef | null;
  variant: string | null;
  /** The composer's content at the moment of sending. */
  content: () => ComposerContent;
  /** The draft key the composer shows now (it may change while a send is on its way). */
  currentKey: () => string;
  /** Drops tokens, pastes and the picker when a send from the empty page succeeds there. */
  reset: () => void;
  /** Drops the sent attachments (and their preview URLs). */
  clearAttachments?: () => void;
}

export const hasSomethingToSend = (content: ComposerContent) =>
  Boolean(content.commandToken) || content.mentionTokens.length > 0 || content.text.trim() !== '' || Boolean(content.attachments?.length);

/** The send routine shared by the Enter key and the send button. */
export function useComposerSend(input: ComposerSendInput) {
  const queryClient = useQueryClient();
  const navigate = useNavigate();
  const latest = useRef(input);
  latest.current = input;
  const inFlight = useRef(false);

  // A second Enter while the same content is still being posted would send it twice.
  return async function send(): Promise<void> {
    if (inFlight.current) return;
    inFlight.current = true;
    try {
      await sendOnce();
    } finally {
      inFlight.current = false;
    }
  };

  async function sendOnce(): Promise<void> {
    const { connection, sessionId, createWorkspaceSession, commands, agent, model, variant, content, currentKey, reset, clearAttachments } = latest.current;
    const snapshot = content();
    if (!connection || !hasSomethingToSend(snapshot)) return;
    const workspaceId = connection.workspace.id;
    const text = composeSubmitText(expandPastedChips(snapshot.text, snapshot.pastes), snapshot.commandToken, snapshot.mentionTokens);

    let session = sessionId;
    if (!session) {
      carryComposerContent(workspaceId, snapshot);
      try {
        session = await createWorkspaceSession();
      } catch (error) {
        toast.error(errorMessageText(error));
      }
      if (!session) {
        dropCarriedComposerContent();
        return;
      }
    }

    const slash = parseSlashCommand(text);
    const messageId = slash ? createMessageId() : undefined;
    if (slash && messageId) {
      const source = snapshot.commandToken?.command?.source ?? commands.find((command) => command.name === slash.command)?.source;
      const record = { ...slash, ...(source ? { source } : {}) };
      appActions.rememberSlashCommandForMessage(session, messageId, record);
      appActions.rememberPendingSlashCommand(session, record);
    }
    const attachments = snapshot.attachments ?? [];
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
      if (!sessionId && currentKey() === '') dropCarriedComposerContent();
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

    dropCarriedComposerContent();
    clearSessionDraft(workspaceId, session);
    if (agent) rememberSessionAgent(workspaceId, session, agent);
    appActions.rememberComposerControls(session, { agent, modelRef: model ? formatModelRef(model) : null, variant });
    void queryClient.invalidateQueries({ queryKey: sessionsQueryKey(connection) });
    void queryClient.invalidateQueries({ queryKey: messagesQueryKey(connection, session) });
    // Only the composer that shows the sent session (or still the empty page it
    // was sent from) is cleared; another session's typing is left alone.
    const shown = announceComposerSent(sessionDraftKey(workspaceId, session));
    const stillOnEmptyPage = sessionId === null && currentKey() === '';
    if (!shown && !stillOnEmptyPage) return;
    appActions.clearComposer();
    clearAttachments?.();
    if (stillOnEmptyPage) reset();
    void navigate({ to: '/session/$sessionId', params: { sessionId: session } });
  }
}
