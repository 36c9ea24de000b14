// What folding an event does outside the query cache: store actions, toasts
// and reload detection. The runtime wires these to appActions and the toast
// host; tests pass recorders.
import type { SlashCommandCall } from '../../lib/slash-command';
import { errorMessageText } from '../../lib/redact';
import { noteMessageSeen } from './seen-messages';
import { isRecord, textOf, trimmedText, type Props } from './stream-event';

export type ToastKind = 'info' | 'success' | 'warning' | 'error';

export interface StreamSinks {
  activeRunSessionId(): string | null;
  setActiveRunSessionId(sessionId: string | null): void;
  setSessionStatus(sessionId: string, status: string): void;
  clearSessionStatus(sessionId: string): void;
  confirmSessionSubmitProgress(sessionId: string, messageId?: string | null): void;
  clearPendingSessionSubmitTimeout(sessionId: string, options?: { removeRenderedTurn?: boolean }): void;
  clearSessionErrorTurns(sessionId: string): void;
  clearLastSubmittedPrompt(sessionId: string): void;
  clearSessionSlashCommands(sessionId: string): void;
  rememberPendingSlashCommand(sessionId: string, record: null): void;
  rememberSlashCommandForMessage(sessionId: string, messageId: string, record: SlashCommandCall): void;
  attachPendingSlashCommandToMessage(sessionId: string, messageId: string): void;
  appendComposerText(text: string): void;
  clearStreamRecords(sessionId: string): void;
  toast(kind: ToastKind, text: string, description?: string): void;
  /** Records a failure without a reply of its own, for the chat to show after `afterMessageID`. */
  appendSessionErrorTurn?(sessionId: string, text: string, options: { afterMessageID: string | null; kind: string }): void;
  /** Whether the store holds the statuses read from the engine since the stream last subscribed. */
  setRunStateSynced?(synced: boolean): void;
  /** Marks the engine for reload when a part's tool call changed its configuration. */
  detectReload?(part: Props): void;
}

const ABORTED = 'MessageAbortedError';
/** The kind of an error turn the event stream recorded (and toasted when it came). */
export const STREAM_ERROR_KIND = 'stream';

/** The composite rules built on the sinks, shared by several event types. */
export function streamSinkRules(sinks: StreamSinks) {
  const stopRunIfActive = (session: string) => {
    if (sinks.activeRunSessionId() === session) sinks.setActiveRunSessionId(null);
  };
  const endRun = (session: string) => {
    sinks.clearPendingSessionSubmitTimeout(session, { removeRenderedTurn: true });
    stopRunIfActive(session);
    sinks.clearSessionStatus(session);
  };
  return {
    stopRunIfActive,
    endRun,
    sessionDeleted(session: string) {
      sinks.clearStreamRecords(session);
      sinks.clearPendingSessionSubmitTimeout(session, { removeRenderedTurn: true });
      sinks.clearSessionErrorTurns(session);
      sinks.clearLastSubmittedPrompt(session);
      sinks.clearSessionSlashCommands(session);
      stopRunIfActive(session);
      sinks.clearSessionStatus(session);
    },
    sessionError(session: string, error: unknown, afterMessageID: string | null = null) {
      sinks.clearPendingSessionSubmitTimeout(session, { removeRenderedTurn: true });
      stopRunIfActive(session);
      if (isRecord(error) && error.name === ABORTED) {
        sinks.clearSessionStatus(session);
        return;
      }
      sinks.rememberPendingSlashCommand(session, null);
      sinks.setSessionStatus(session, 'error');
      const text = errorMessageText(error);
      sinks.toast('error', text);
      // The chat shows it too, where the reply would be (announced here already).
      sinks.appendSessionErrorTurn?.(session, text || (isRecord(error) ? textOf(error.name) : ''), { afterMessageID, kind: STREAM_ERROR_KIND });
    },
    messageSeen(session: string, info: Props) {
      const id = textOf(info.id);
      sinks.confirmSessionSubmitProgress(session, id);
      if (info.role === 'user') {
        sinks.attachPendingSlashCommandToMessage(session, id);
        noteMessageSeen(session, id);
      }
      if (info.role === 'assistant' && isRecord(info.error) && info.error.name !== ABORTED) {
        sinks.toast('error', errorMessageText(info.error));
      }
    },
    notice(type: string, p: Props | null) {
      const props = p ?? {};
      switch (type) {
        case 'tui.toast.show': {
          const message = trimmedText(props.message);
          if (!message) return;
          const variant = textOf(props.variant);
          const kind: ToastKind = variant === 'success' || variant === 'warning' || variant === 'error' ? variant : 'info';
          sinks.toast(kind, message, trimmedText(props.title) || undefined);
          return;
        }
        case 'tui.prompt.append':
          if (trimmedText(props.text)) sinks.appendComposerText(textOf(props.text));
          return;
        case 'installation.update-available': {
          const version = trimmedText(props.version);
          sinks.toast('info', version ? `OpenCode ${version} 可更新。` : 'OpenCode 有可用更新。');
          return;
        }
        case 'mcp.browser.open.failed':
          sinks.toast('error', `${trimmedText(props.mcpName) || 'MCP'} 浏览器打开失败。`, textOf(props.url) || undefined);
          return;
        case 'worktree.failed':
        case 'workspace.failed':
          sinks.toast('error', trimmedText(props.message) || '工作区事件处理失败。');
          return;
        case 'workspace.ready':
          if (trimmedText(props.name)) sinks.toast('success', `${trimmedText(props.name)} 已就绪。`);
          return;
        case 'worktree.ready': {
          const name = trimmedText(props.name);
          sinks.toast('success', name ? `${name} 已就绪。` : '工作树已就绪。', textOf(props.branch) || undefined);
          return;
        }
      }
    },
  };
}
