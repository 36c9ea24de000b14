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

/**
 * The record to write for new reload settings: the existing record as it
 * stands with only `reload` changed (the file keeps every other member as
 * written), or without one the record of a new workspace.
 */
export function buildWorkspaceTarnwellConfig(
  workspace: WorkspaceInfo,
  existing: WorkspaceTarnwellConfig | null | undefined,
  reload: ReloadSettings,
  now: number = Date.now(),
): WorkspaceTarnwellConfig {
  const next = { auto: reload.auto, resume: reload.auto ? reload.resume : false };
  if (existing) return { ...existing, reload: next };
  const path = (workspace.path ?? '').trim().replace(/[\\/]+$/, '');
  const name = nonBlank(workspace.displayName) ?? nonBlank(workspace.name) ?? workspaceFolderName(path);
  return {
    version: 1,
    workspace: { name, createdAt: workspace.createdAt ?? now, preset: workspace.preset ?? null },
    authorizedRoots: path ? [path] : [],
    reload: next,
  };
}
