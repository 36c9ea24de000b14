// Which workspace groups of the sidebar the user opened or closed, against
// the default (only the selected workspace open). The sidebar draws from it,
// and the workbench asks OpenCode for the session lists of the selected
// workspace and the opened groups only: with hundreds of workspaces listed,
// asking for every list made OpenCode build an instance for every folder.
import { Store, useSelector } from '@tanstack/react-store';

export type OpenOverrides = Record<string, boolean>;

export const openWorkspaceGroups = new Store<OpenOverrides>({});

export function useOpenWorkspaceOverrides(): OpenOverrides {
  return useSelector(openWorkspaceGroups, (state) => state);
}

export function updateOpenWorkspaceOverrides(change: (current: OpenOverrides) => OpenOverrides): void {
  openWorkspaceGroups.setState(change);
}

/** The workspaces whose session lists are wanted: the selected one and every group opened by the user. */
export function wantedSessionListIds(overrides: OpenOverrides, selectedId: string | null): ReadonlySet<string> {
  const ids = new Set<string>();
  if (selectedId) ids.add(selectedId);
  for (const [id, open] of Object.entries(overrides)) if (open) ids.add(id);
  return ids;
}
