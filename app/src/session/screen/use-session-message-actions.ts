// The timeline's message actions: regenerate a reply, resend a user message,
// and put a user message back into the composer for editing.
import { useQueryClient } from '@tanstack/react-query';
import { useMemo, useRef } from 'react';
import { toast } from 'sonner';

import { userMessageText, type SessionMessage } from '@/clients/prompts/messages';
import { regenerateAssistantReply, retryUserMessage } from '@/clients/prompts/submit';
import { queryKeys, sessionsQueryKey } from '@/clients/queries/keys';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { appActions, appStore, composerControlsFor } from '@/core/store';
import { errorMessageText, isRequestTimeoutMessage } from '@/lib/redact';
import { FOCUS_PROMPT_EVENT } from '@/session/composer/use-composer-field';
import { SUBMIT_TIMEOUT_TOAST } from '@/session/composer/use-composer-send';
import { isAnyRunActive } from '@/workspace/run-state';
import { sendControlsOf } from './session-view';

export interface SessionMessageActions {
  regenerate(messageId: string): Promise<void>;
  resend(messageId: string): Promise<void>;
  edit(messageId: string): void;
}

interface Inputs {
  connection: WorkspaceConnection | null;
  sessionId: string | null;
  visible: readonly SessionMessage[];
}

type Send = (connection: WorkspaceConnection, sessionId: string, message: SessionMessage, visible: readonly SessionMessage[]) => Promise<unknown>;

/** Stable callbacks over the latest inputs, so the timeline's rows need not re-render when messages change. */
export function useSessionMessageActions(inputs: Inputs): SessionMessageActions {
  const queryClient = useQueryClient();
  const latest = useRef(inputs);
  latest.current = inputs;

  return useMemo(() => {
    const run = async (messageId: string, send: Send, done: string) => {
      const { connection, sessionId, visible } = latest.current;
      const message = visible.find((candidate) => candidate.info.id === messageId);
      // The actions are offered only while nothing runs; a late click must not start a second run.
      if (!connection || !sessionId || !message || isAnyRunActive(appStore.state)) return;
      appActions.setActiveRunSessionId(sessionId);
      appActions.setSessionStatus(sessionId, 'retry');
      try {
        await send(connection, sessionId, message, visible);
        void queryClient.invalidateQueries({ queryKey: sessionsQueryKey(connection) });
        void queryClient.invalidateQueries({ queryKey: queryKeys.messagesPrefix });
        toast.success(done);
      } catch (error) {
        const text = errorMessageText(error);
        if (isRequestTimeoutMessage(text)) {
          appActions.reportSessionSubmitTimeout(sessionId, text, visible.at(-1)?.info.id ?? null);
          toast.warning(SUBMIT_TIMEOUT_TOAST);
          return;
        }
        appActions.setActiveRunSessionId(null);
        appActions.setSessionStatus(sessionId, 'error');
        toast.error(text);
      }
    };
    const controls = (sessionId: string) => sendControlsOf(composerControlsFor(appStore.state.composer, sessionId));

    return {
      regenerate: (messageId) =>
        run(
          messageId,
          (connection, sessionId, message, visible) => regenerateAssistantReply(connection, sessionId, message, visible, controls(sessionId), { queryClient }),
          '已重新生成回复。',
        ),
      resend: (messageId) =>
        run(messageId, (connection, sessionId, message) => retryUserMessage(connection, sessionId, message, controls(sessionId), { queryClient }), '已重新发送消息。'),
      edit: (messageId) => {
        const message = latest.current.visible.find((candidate) => candidate.info.id === messageId);
        const text = userMessageText(message);
        if (!text.trim()) {
          toast.error('只能还原纯文本用户消息进行编辑。');
          return;
        }
        appActions.setComposerMode('prompt');
        appActions.setComposerText(text);
        window.dispatchEvent(new Event(FOCUS_PROMPT_EVENT));
        toast.success('已将消息恢复到输入框。');
      },
    };
  }, [queryClient]);
}
