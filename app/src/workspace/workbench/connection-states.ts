// The connection status the interface shows per workspace: what the
// operations recorded, except that local workspaces share one engine and only
// the watched one can read as connected.
import type { EngineInfo, WorkspaceInfo, WorkspaceList } from '@/clients/native/types';
import { pruneConnectionStatuses, type ConnectionStatusMap } from '@/clients/workspace-connection';

/** Whether the local engine runs and has an address. */
export const isEngineUp = (engine: Pick<EngineInfo, 'running' | 'baseUrl'> | null | undefined): boolean =>
  engine?.running === true && (engine.baseUrl ?? '').trim() !== '';

/** How often the engine's state is read again while the selected local workspace has no engine up. */
export const engineWaitPollMs = 1000;

/**
 * The engine information's refetch interval: while a local workspace is
 * selected and its engine is down or has no address (OpenCode died and is
 * being started again, possibly on another port with other credentials),
 * the page asks again every `engineWaitPollMs` so it finds the new engine on
 * its own; otherwise never (the event stream's failures ask as well).
 */
export function engineInfoRefetchInterval(selected: Pick<WorkspaceInfo, 'workspaceType'> | null | undefined, engine: Pick<EngineInfo, 'running' | 'baseUrl'> | null | undefined): number | false {
  if (!selected || selected.workspaceType === 'remote') return false;
  return isEngineUp(engine) ? false : engineWaitPollMs;
}

const folderKey = (path: string | null | undefined) => (path ?? '').trim().replace(/\/+$/, '');

/** Whether the local engine runs for this folder (and not for another workspace's). */
export const isEngineUpFor = (engine: Pick<EngineInfo, 'running' | 'baseUrl' | 'projectDir'> | null | undefined, folder: string | null | undefined): boolean =>
  isEngineUp(engine) && folderKey(folder) !== '' && folderKey(engine?.projectDir) === folderKey(folder);

export function deriveConnectionStates(
  kept: ConnectionStatusMap,
  list: Pick<WorkspaceList, 'workspaces' | 'watchedId'> | null | undefined,
  engine: Pick<EngineInfo, 'running' | 'baseUrl'> | null | undefined,
): ConnectionStatusMap {
  const workspaces = list?.workspaces ?? [];
  const out: ConnectionStatusMap = { ...pruneConnectionStatuses(kept, workspaces) };
  const engineUp = isEngineUp(engine);
  const watched = list?.watchedId?.trim() ?? '';
  for (const workspace of workspaces) {
    if (workspace.workspaceType === 'remote') continue;
    const current = out[workspace.id];
    if (workspace.id !== watched) {
      delete out[workspace.id];
    } else if (current?.status === 'connecting' || current?.status === 'error') {
      continue;
    } else if (engineUp) {
      out[workspace.id] = { status: 'connected', message: null, checkedAt: current?.checkedAt ?? null };
    } else {
      delete out[workspace.id];
    }
  }
  return out;
}
