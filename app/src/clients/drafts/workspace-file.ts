// The record written to a local workspace's .opencode/tarnwell.json when its
// reload settings change.
import type { WorkspaceInfo, WorkspaceTarnwellConfig } from '../native/types';

export interface ReloadSettings {
  auto: boolean;
  resume: boolean;
}

export function workspaceReloadSettings(record: Pick<WorkspaceTarnwellConfig, 'reload'> | null | undefined): ReloadSettings {
  const reload = record?.reload;
  if (!reload) return { auto: true, resume: false };
  return { auto: Boolean(reload.auto), resume: Boolean(reload.auto && reload.resume) };
}

/** The last segment of a folder path, "Workspace" when there is none. */
export function workspaceFolderName(path: string | null | undefined): string {
  const parts = (path ?? '').split(/[\\/]+/).filter(Boolean);
  return parts[parts.length - 1] ?? 'Workspace';
}

const nonBlank = (value: unknown): string | undefined => (typeof value === 'string' && value.trim() ? value.trim() : undefined);

export function buildWorkspaceTarnwellConfig(
  workspace: WorkspaceInfo,
  existing: WorkspaceTarnwellConfig | null | undefined,
  reload: ReloadSettings,
  now: number = Date.now(),
): WorkspaceTarnwellConfig {
  const path = (workspace.path ?? '').trim().replace(/[\\/]+$/, '');
  const name =
    nonBlank(existing?.workspace?.name) ?? nonBlank(workspace.displayName) ?? nonBlank(workspace.name) ?? workspaceFolderName(path);
  const createdAt = existing?.workspace?.createdAt ?? workspace.createdAt ?? now;
  const preset = existing?.workspace?.preset ?? workspace.preset ?? null;
  const roots = existing?.authorizedRoots?.length ? existing.authorizedRoots : path ? [path] : [];
  return {
    version: existing?.version ?? 1,
    workspace: { name, createdAt, preset },
    authorizedRoots: roots,
    reload: { auto: reload.auto, resume: reload.auto ? reload.resume : false },
  };
}
