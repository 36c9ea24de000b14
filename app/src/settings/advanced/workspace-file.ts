// The desktop's per-workspace file .opencode/tarnwell.json: its path, its
// default record and the one-line summary the advanced section shows.
import { workspaceFolderName } from '@/clients/drafts/workspace-file';
import type { WorkspaceInfo, WorkspaceTarnwellConfig } from '@/clients/native/types';

const nonBlank = (value: unknown): string | undefined => (typeof value === 'string' && value.trim() ? value.trim() : undefined);
const withoutTrailingSeparators = (path: string) => path.trim().replace(/[\\/]+$/, '');

export function workspaceFilePath(workspacePath: string | null | undefined): string | null {
  const root = withoutTrailingSeparators(workspacePath ?? '');
  if (!root) return null;
  const sep = root.includes('\\') && !root.includes('/') ? '\\' : '/';
  return [root, '.opencode', 'tarnwell.json'].join(sep);
}

export function defaultWorkspaceFileConfig(workspace: WorkspaceInfo, existing: WorkspaceTarnwellConfig | null | undefined, now: number = Date.now()): WorkspaceTarnwellConfig {
  const path = withoutTrailingSeparators(workspace.path ?? '');
  return {
    version: existing?.version ?? 1,
    workspace: {
      name: nonBlank(existing?.workspace?.name) ?? nonBlank(workspace.displayName) ?? nonBlank(workspace.name) ?? workspaceFolderName(path),
      createdAt: existing?.workspace?.createdAt ?? workspace.createdAt ?? now,
      preset: existing?.workspace?.preset ?? workspace.preset ?? null,
    },
    authorizedRoots: path ? [path] : [],
    reload: null,
  };
}

export function workspaceFileSummary(record: WorkspaceTarnwellConfig): string {
  const reload = record.reload
    ? `${record.reload.auto ? '自动' : '手动'} / ${record.reload.resume ? '保留恢复偏好' : '不保留恢复偏好'}`
    : '默认值';
  return `${record.authorizedRoots.length} 个授权目录 · 重载 ${reload}`;
}
