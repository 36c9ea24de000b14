// The labels of the workspace busy indicator; the settings screens compare against them.
export const workspaceBusyLabels = {
  loadingWorkspaceRuntime: 'Loading workspace runtime',
  connectingRemoteWorkspace: 'Connecting remote workspace',
  creatingWorkspace: 'Creating workspace',
  recoveringSandbox: 'Recovering sandbox workspace',
  stoppingSandbox: 'Stopping sandbox workspace',
  reloadingWorkspaceEngine: 'Reloading workspace engine',
  updatingWorkspace: 'Updating workspace',
  importingWorkspaceArchive: 'Importing workspace archive',
  exportingWorkspaceArchive: 'Exporting workspace archive',
} as const;

export type WorkspaceBusyLabel = (typeof workspaceBusyLabels)[keyof typeof workspaceBusyLabels];

export interface BusySlot {
  label: WorkspaceBusyLabel | null;
  startedAt: number | null;
}

export const idleBusySlot: BusySlot = Object.freeze({ label: null, startedAt: null }) as BusySlot;
