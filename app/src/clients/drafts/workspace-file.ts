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
 * The record to write when the user flips a reload switch: the existing
 * record as it stands with only the switch that changed set (the core writes
 * the change into the file and keeps every other member and byte of it; the
 * empty lists and nulls the reader stands in for missing members are not
 * written), or
 * without one the record of a new workspace.
 */
export function buildWorkspaceTarnwellConfig(
  workspace: WorkspaceInfo,
  existing: WorkspaceTarnwellConfig | null | undefined,
  change: Partial<ReloadSettings>,
  now: number = Date.now(),
): WorkspaceTarnwellConfig {
  if (existing) {
    // A file without a reload section gains the switch that was flipped (and
    // `auto`, which resume depends on); a null `resume` is not written.
    const reload = existing.reload ? { ...existing.reload, ...change } : { auto: workspaceReloadSettings(null).auto, resume: null, ...change };
    return { ...existing, reload };
  }
  const reload = { ...workspaceReloadSettings(existing), ...change };
  const path = (workspace.path ?? '').trim().replace(/[\\/]+$/, '');
  const name = nonBlank(workspace.displayName) ?? nonBlank(workspace.name) ?? workspaceFolderName(path);
  return {
    version: 1,
    workspace: { name, createdAt: workspace.createdAt ?? now, preset: workspace.preset ?? null },
    authorizedRoots: path ? [path] : [],
    reload,
  };
}
