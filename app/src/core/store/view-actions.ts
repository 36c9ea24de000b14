import { initialComposerState, initialReloadState, type AppState, type ReloadReason, type ReloadTrigger } from './app-store';
import { emptyRecord } from './record-utils';
import { clearAllSubmitTimeouts } from './submit-timeouts';
import { patchState, trimmedId, updateAppState } from './update';

function clearViewMaps(state: AppState): AppState {
  const next: AppState = {
    ...state,
    sessionStatusById: emptyRecord(state.sessionStatusById),
    runStateSynced: false,
    sessionRunStartedAtById: emptyRecord(state.sessionRunStartedAtById),
    sessionErrorTurnsById: emptyRecord(state.sessionErrorTurnsById),
    lastSubmittedPromptBySession: emptyRecord(state.lastSubmittedPromptBySession),
    pendingSlashCommandBySession: emptyRecord(state.pendingSlashCommandBySession),
    slashCommandByMessageId: emptyRecord(state.slashCommandByMessageId),
    selectedMessageId: null,
    workspaceShareDialogWorkspaceId: null,
    reload: initialReloadState,
  };
  return next;
}

export const viewActions = {
  resetAfterAuthExit(): void {
    clearAllSubmitTimeouts();
    updateAppState((s) => ({ ...clearViewMaps(s), fontZoom: 1, selectedWorkspaceId: null, composer: initialComposerState }));
  },
  setSelectedWorkspaceId(id: string | null): void {
    clearAllSubmitTimeouts();
    updateAppState((s) => {
      const next = clearViewMaps(s);
      const composer = s.composer;
      return {
        ...next,
        selectedWorkspaceId: id,
        composer: { ...composer, activeRunSessionId: null, draftControls: initialComposerState.draftControls, sessionControls: {} },
      };
    });
  },
  setSelectedMessageId(id: string | null): void {
    updateAppState((s) => patchState(s, 'selectedMessageId', id));
  },
  openWorkspaceShareDialog(workspaceId: string): void {
    const id = trimmedId(workspaceId);
    if (id) updateAppState((s) => patchState(s, 'workspaceShareDialogWorkspaceId', id));
  },
  closeWorkspaceShareDialog(): void {
    updateAppState((s) => patchState(s, 'workspaceShareDialogWorkspaceId', null));
  },
  markReloadRequired(reason: ReloadReason, trigger?: ReloadTrigger | null): void {
    updateAppState((s) => {
      const reload = s.reload;
      const reasons = reload.reasons.includes(reason) ? reload.reasons : [...reload.reasons, reason];
      // A change that names what changed is not replaced by one that names nothing (the
      // watcher's report of a configuration file): the notice keeps saying what it is for.
      const kept = trigger && (trigger.name?.trim() || !reload.trigger?.name?.trim()) ? trigger : reload.trigger;
      // Every mark gets a stamp of its own, even within one millisecond: a
      // reload tells by it whether a change came after it started.
      const lastTriggeredAt = Math.max(Date.now(), (reload.lastTriggeredAt ?? 0) + 1);
      return { ...s, reload: { ...reload, pending: true, reasons, trigger: kept, lastTriggeredAt } };
    });
  },
  requestReloadApply(): void {
    updateAppState((s) =>
      s.reload.pending && s.reload.applyRequestedAt === null ? { ...s, reload: { ...s.reload, applyRequestedAt: Date.now() } } : s,
    );
  },
  clearReloadRequired(): void {
    updateAppState((s) => patchState(s, 'reload', initialReloadState));
  },
};
