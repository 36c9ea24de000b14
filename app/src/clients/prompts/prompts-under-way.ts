// The workspaces that have a prompt on its way to OpenCode (sent from the
// composer, not yet taken by OpenCode). After a switch, the workbench asks the
// new engine for no other folder while the folder switched to has one: OpenCode
// loads a folder on the first request that names it, and a second folder
// loading beside the first prompt delays its answer.
import { Store, useSelector } from '@tanstack/react-store';

const store = new Store<ReadonlySet<string>>(new Set<string>());

const sameIds = (a: ReadonlySet<string>, b: ReadonlySet<string>) => a.size === b.size && [...a].every((id) => b.has(id));

export const promptsUnderWay = {
  /** Sets the workspaces with a prompt on its way (kept as they are when nothing changed). */
  set(ids: Iterable<string>): void {
    const next = new Set(ids);
    if (!sameIds(next, store.state)) store.setState(() => next);
  },
  has(workspaceId: string): boolean {
    return store.state.has(workspaceId);
  },
};

/** Whether `workspaceId` has a prompt on its way to OpenCode. */
export function usePromptUnderWay(workspaceId: string | null): boolean {
  return useSelector(store, (ids) => workspaceId !== null && ids.has(workspaceId));
}
