// Whether and how the selected workspace's engine can be reloaded, and when a
// pending reload may run.
import type { WorkspaceInfo } from '@/clients/native/types';
import type { ReloadState } from '@/core/store/app-store';
import type { ReloadExecutionPolicy } from '../workbench/workbench-types';

export interface ReloadPolicyInput {
  isDesktop: boolean;
  workspace: Pick<WorkspaceInfo, 'workspaceType' | 'remoteType'> | null | undefined;
  autoReloadLoaded: boolean;
  autoReloadEnabled: boolean;
}

const unsupported: ReloadExecutionPolicy = Object.freeze({ mode: 'unsupported', canReload: false, canAutoReload: false }) as ReloadExecutionPolicy;

export function computeReloadPolicy({ isDesktop, workspace, autoReloadLoaded, autoReloadEnabled }: ReloadPolicyInput): ReloadExecutionPolicy {
  if (!workspace) return unsupported;
  if (workspace.workspaceType !== 'remote') {
    if (!isDesktop) return unsupported;
    const auto = autoReloadLoaded && autoReloadEnabled;
    return { mode: auto ? 'auto' : 'manual', canReload: true, canAutoReload: auto };
  }
  if (workspace.remoteType === 'tarnwell') return { mode: 'manual', canReload: true, canAutoReload: false };
  return unsupported;
}

export interface ApplyReloadInput {
  policy: ReloadExecutionPolicy;
  reload: Pick<ReloadState, 'pending' | 'applyRequestedAt'>;
  /** True while any session of the workspace runs (sub-sessions included). */
  runActive: boolean;
  reloadBusy: boolean;
}

/** A pending reload runs only when nothing of the workspace runs and no reload is under way. */
export function shouldApplyReload({ policy, reload, runActive, reloadBusy }: ApplyReloadInput): boolean {
  if (!reload.pending || !policy.canReload || reloadBusy || runActive) return false;
  return policy.canAutoReload || reload.applyRequestedAt !== null;
}

/** The stamp a reload answers: the newest change under automatic reload, else the user's request. */
export function reloadStamp(policy: ReloadExecutionPolicy, reload: Pick<ReloadState, 'lastTriggeredAt' | 'applyRequestedAt'>): number | null {
  return policy.canAutoReload ? (reload.lastTriggeredAt ?? reload.applyRequestedAt) : reload.applyRequestedAt;
}

/** Query kinds (under "desktop") that show what the engine loaded at start. */
export const extensionQueryKinds = [
  'config',
  'skills',
  'tarnwell-skills',
  'workspace-agents',
  'tarnwell-agents',
  'mcp-status',
  'tarnwell-mcp',
  'workspace-commands',
  'tarnwell-commands',
  'tarnwell-plugins',
  'permissions',
  'questions',
  'sessions',
  'messages',
] as const;
