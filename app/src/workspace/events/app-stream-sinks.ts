// The runtime's stream sinks: the app store, the toast host, and the page-wide
// priority records (shared through the global object so every hook instance
// and a reloaded module see the same statistics).
import { toast } from 'sonner';
import { appActions } from '../../core/store/app-actions';
import { appStore } from '../../core/store/app-store';
import { clearStreamRecords, type StreamPriorityRecord } from './stream-priority';
import type { StreamSinks, ToastKind } from './stream-sinks';

type RecordsHolder = { __tarnwellStreamPriorityRecords?: readonly StreamPriorityRecord[] };
const holder = globalThis as RecordsHolder;

export const streamPriorityRecords = {
  get: (): readonly StreamPriorityRecord[] => holder.__tarnwellStreamPriorityRecords ?? [],
  set(records: readonly StreamPriorityRecord[]) {
    holder.__tarnwellStreamPriorityRecords = records;
  },
};

const showToast: Record<ToastKind, (text: string, options?: { description?: string }) => unknown> = {
  info: (text, options) => toast(text, options),
  success: toast.success,
  warning: toast.warning,
  error: toast.error,
};

export function createAppStreamSinks(detectReload?: StreamSinks['detectReload']): StreamSinks {
  return {
    activeRunSessionId: () => appStore.state.composer.activeRunSessionId,
    setActiveRunSessionId: appActions.setActiveRunSessionId,
    setSessionStatus: appActions.setSessionStatus,
    clearSessionStatus: appActions.clearSessionStatus,
    setRunStateSynced: appActions.setRunStateSynced,
    confirmSessionSubmitProgress: appActions.confirmSessionSubmitProgress,
    clearPendingSessionSubmitTimeout: appActions.clearPendingSessionSubmitTimeout,
    clearSessionErrorTurns: appActions.clearSessionErrorTurns,
    appendSessionErrorTurn: (sessionId, text, options) => appActions.appendSessionErrorTurn(sessionId, text, options),
    clearLastSubmittedPrompt: appActions.clearLastSubmittedPrompt,
    clearSessionSlashCommands: appActions.clearSessionSlashCommands,
    rememberPendingSlashCommand: appActions.rememberPendingSlashCommand,
    rememberSlashCommandForMessage: appActions.rememberSlashCommandForMessage,
    attachPendingSlashCommandToMessage: appActions.attachPendingSlashCommandToMessage,
    appendComposerText: appActions.appendComposerText,
    clearStreamRecords: (sessionId) => streamPriorityRecords.set(clearStreamRecords(streamPriorityRecords.get(), sessionId)),
    toast: (kind, text, description) => showToast[kind](text, description ? { description } : undefined),
    detectReload,
  };
}
