import { useQueryClient } from '@tanstack/react-query';
import { useNavigate } from '@tanstack/react-router';
import { useEffect, useRef } from 'react';
import { toast } from 'sonner';

import { clearSessionDraft } from '@/clients/drafts/drafts';
import type { ModelRef } from '@/clients/prompts/models';
import type { ComposerCommand } from '@/clients/prompts/session-actions';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { appActions } from '@/core/store';
import { createMessageId, createPartId } from '@/lib/message-id';
import type { EngineAnswer } from '@/workspace/workbench/engine-answers';
import type { CreateSessionOptions } from '@/workspace/workbench/workbench-types';
import { creationFor, newThreadWorkspace, noteNewThreadUsed } from './new-threads';
import { pendingSends } from './pending-sends';
import { keepSend } from './kept-sends';
import { enqueueSend, resumeKeptSends, type SendDeps } from './send-line';
import { ENGINE_WAITING_NOTE } from './send-retry';
import { expandPastedChips } from './pasted-chips';
import { composeSubmitText } from './submit-text';
import type { ComposerContent } from './use-composer-draft';

export { ENGINE_SILENT_TOAST } from './send-retry';
export { SEND_ERROR_KIND } from './hand-back';
export const SUBMIT_TIMEOUT_TOAST = '请求已超时，正在等待工作线程是否继续执行。';
/** A prompt sent where no engine can be waited for (no workspace connected): it stays in the composer. */
export const NO_ENGINE_NOTICE = '工作区未连接，消息未发送，仍在输入框中。';

export interface ComposerSendInput {
  connection: WorkspaceConnection | null;
  sessionId: string | null;
  /** The workspace whose drafts the composer shows, and where its sends go (the connection's when not given). */
  workspaceId?: string | null;
  /** The engine cannot take a prompt now (starting, reloading, a switch under way): a send waits for `engineAnswers`. */
  waiting?: boolean;
  /** Settles once an engine can take what is sent to the workspace (see whenEngineAnswers). */
  engineAnswers?: ((workspaceId: string) => Promise<EngineAnswer>) | null;
  createWorkspaceSession: (options: CreateSessionOptions) => Promise<string | null>;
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

// Sends leave the composer at once and show where the thread ends as on
// their way, so what the user types next is never mixed with (or cleared
// along with) a prompt on its way. A prompt goes to the thread shown when
// Enter was pressed; prompts written on the new-thread page all go to its one
// new thread. A send made while the engine cannot take it (starting,
// reloading, a switch under way) waits in its place for an engine to answer.

/** The send routine shared by the Enter key and the send button. */
export function useComposerSend(input: ComposerSendInput) {
  const queryClient = useQueryClient();
  const navigate = useNavigate();
  const latest = useRef(input);
  latest.current = input;
  const deps = (): SendDeps => {
    const { connection, engineAnswers, createWorkspaceSession } = latest.current;
    return {
      // without a way to wait for an engine, the connection at hand is the only one
      serve: engineAnswers ?? (async () => connection),
      create: (on, creationKey) => createWorkspaceSession({ connection: on, creationKey, navigate: false }),
      queryClient,
      navigate: (session) => void navigate({ to: '/session/$sessionId', params: { sessionId: session } }),
    };
  };
  // Prompts an earlier page left on their way go out once an engine can take them.
  const canResume = Boolean(input.engineAnswers);
  useEffect(() => {
    if (canResume) resumeKeptSends(deps());
    // deps() reads the latest input whenever it is called
  }, [canResume]);

  return async function send(): Promise<void> {
    const { connection, sessionId, waiting, engineAnswers, commands, agent, model, variant, content, reset } = latest.current;
    const snapshot = content();
    if (!hasSomethingToSend(snapshot)) return;
    // The new-thread page after "新建会话" belongs to the workspace it was pressed for, whatever is selected yet.
    const workspaceId = (!sessionId && newThreadWorkspace()) || latest.current.workspaceId || connection?.workspace.id || null;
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
    const creation = sessionId ? null : creationFor(workspaceId);
    noteNewThreadUsed(sessionId, creation);
    // Its ids from now on: kept with it on disk until OpenCode holds it, a later page posts it with them (stored once).
    const attachments = snapshot.attachments ?? [];
    const messageId = createMessageId();
    const partIds = [...(text.trim() ? [createPartId()] : []), ...attachments.map(() => createPartId())];
    const { pastes, commandToken, mentionTokens } = snapshot;
    keepSend({
      workspaceId,
      sessionId,
      creationKey: creation?.key ?? null,
      messageId,
      partIds,
      text,
      content: { text: snapshot.text, pastes, commandToken, mentionTokens },
      files: attachments.map((attachment) => attachment.name),
      agent,
      model,
      variant,
    });
    const pending = pendingSends.add({
      workspaceId,
      sessionId,
      creation: creation?.key ?? null,
      text,
      attachments: attachments.map((attachment) => attachment.name),
      state: 'sending',
      note: hold ? ENGINE_WAITING_NOTE : null,
      messageId: null,
      content: null,
    });

    await enqueueSend({
      workspaceId,
      connection: hold ? null : connection,
      sessionId,
      creation,
      pending,
      content: snapshot,
      text,
      commands,
      agent,
      model,
      variant,
      deps: deps(),
      messageId,
      partIds,
    });
  };
}
