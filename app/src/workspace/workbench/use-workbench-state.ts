// The provider's own state: kept connection statuses, the workspace busy
// slot, the workspace being activated and the interruption flag. Setters keep
// a synchronous mirror so operations read what they just wrote.
import { useMemo, useRef, useState } from 'react';
import type { WorkspaceInfo } from '@/clients/native/types';
import { pruneConnectionStatuses, withConnectionStatus, type ConnectionStatus, type ConnectionStatusMap } from '@/clients/workspace-connection';
import { idleBusySlot, type BusySlot, type WorkspaceBusyLabel } from './busy-labels';

export function useWorkbenchState(workspaces: readonly WorkspaceInfo[]) {
  const [statuses, setStatuses] = useState<ConnectionStatusMap>({});
  const [busy, setBusySlot] = useState<BusySlot>(idleBusySlot);
  const [activatingWorkspaceId, setActivatingId] = useState<string | null>(null);
  const [interruptions, setInterruptions] = useState(0);
  // The workspace of each session opened from a list: known even while the
  // lists refetch (a switch changes the engine data their keys hold).
  const [sessionWorkspaceHints, setHints] = useState<Readonly<Record<string, string>>>({});
  const statusesRef = useRef(statuses);
  const workspacesRef = useRef(workspaces);
  workspacesRef.current = workspaces;

  const setters = useMemo(
    () => ({
      readStatuses: () => statusesRef.current,
      setStatus(workspaceId: string, change: Partial<Omit<ConnectionStatus, 'checkedAt'>>) {
        const next = pruneConnectionStatuses(withConnectionStatus(statusesRef.current, workspaceId, change), workspacesRef.current);
        statusesRef.current = next;
        setStatuses(next);
      },
      setBusy(label: WorkspaceBusyLabel | null) {
        setBusySlot(label ? { label, startedAt: Date.now() } : idleBusySlot);
      },
      setActivating: setActivatingId,
      noteSessionWorkspace(sessionId: string, workspaceId: string) {
        const id = sessionId.trim();
        if (!id || !workspaceId.trim()) return;
        setHints((current) => (current[id] === workspaceId ? current : { ...current, [id]: workspaceId }));
      },
      // Overlapping session operations each hold the flag until the last one ends.
      setInterruptionBusy(on: boolean) {
        setInterruptions((count) => Math.max(0, count + (on ? 1 : -1)));
      },
    }),
    [],
  );

  return { statuses, busy, activatingWorkspaceId, sessionWorkspaceHints, interruptionBusy: interruptions > 0, ...setters };
}
