// Which worker dialog the shell shows: adding (or editing) a remote worker,
// creating a sandbox worker, or the sandbox diagnostics.
import { Store, useSelector } from '@tanstack/react-store';
import type { WorkspaceInfo } from '@/clients/native/types';

export type WorkerDialogKind = 'remote' | 'sandbox' | 'diagnostics';

export interface WorkerDialogState {
  kind: WorkerDialogKind | null;
  /** The remote worker being edited, when the remote dialog edits one. */
  editing: WorkspaceInfo | null;
}

const closed: WorkerDialogState = { kind: null, editing: null };

export const workerDialogStore = new Store<WorkerDialogState>(closed);

export function openWorkerDialog(kind: WorkerDialogKind, editing: WorkspaceInfo | null = null): void {
  workerDialogStore.setState(() => ({ kind, editing }));
}

export function closeWorkerDialog(): void {
  workerDialogStore.setState(() => closed);
}

export function useWorkerDialog(): WorkerDialogState {
  return useSelector(workerDialogStore, (state) => state);
}
