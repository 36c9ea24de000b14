// The folders outside the workspace that the agent may access: OpenCode's
// permission.external_directory map, one "<folder>/*": "allow" entry each.
// Entries that are not folder grants (other values, other key shapes) are
// kept as they are and written back with every save.
import type { TarnwellServerInfo } from '@/clients/native/types';
import { resolveServerScope, serverClientFor, type ServerScope } from '@/clients/server/scope';
import type { WorkspaceConnection } from '@/clients/workspace-connection';

export const NO_WRITABLE_SCOPE_FOLDERS = '当前工作区未连接可写的 Corvina 服务，无法更新授权文件夹。';

type JsonObject = Record<string, unknown>;

const isObject = (value: unknown): value is JsonObject => value !== null && typeof value === 'object' && !Array.isArray(value);

export function normalizeFolderPath(input: string): string {
  let path = input.trim();
  if (!path) return '';
  path = path.replace(/[\\/]\*+$/, '');
  if (path.startsWith('\\\\?\\UNC\\')) path = `\\\\${path.slice('\\\\?\\UNC\\'.length)}`;
  else if (/^\\\\\?\\[A-Za-z]:/.test(path)) path = path.slice(4);
  path = path.replace(/\\/g, '/').replace(/\/+$/, '');
  return path || '/';
}

export interface AuthorizedFolders {
  folders: string[];
  hiddenEntries: JsonObject;
}

function externalDirectoryOf(config: unknown): JsonObject {
  const permission = isObject(config) ? config.permission : null;
  const map = isObject(permission) ? permission.external_directory : null;
  return isObject(map) ? map : {};
}

export function readAuthorizedFolders(config: unknown): AuthorizedFolders {
  const folders: string[] = [];
  const hiddenEntries: JsonObject = {};
  for (const [key, value] of Object.entries(externalDirectoryOf(config))) {
    const trimmed = key.trim();
    let folder: string | null = null;
    if (value === 'allow') {
      if (trimmed === '/*') folder = '/';
      else if (trimmed.endsWith('/*')) folder = normalizeFolderPath(trimmed.slice(0, -2));
    }
    if (folder === null) hiddenEntries[key] = value;
    else if (!folders.includes(folder)) folders.push(folder);
  }
  return { folders, hiddenEntries };
}

export const folderPermissionKey = (folder: string) => (folder === '/' ? '/*' : `${folder}/*`);

/**
 * The opencode patch that makes the grants exactly `folders`: the whole
 * permission object as stored, with its external_directory map rebuilt (left
 * out when empty). The server replaces that map whole when a patch carries
 * `permission`, so a folder left out here is removed and every other rule stays.
 */
export function authorizedFoldersPatch(config: unknown, hiddenEntries: JsonObject, folders: readonly string[]): { permission: JsonObject } {
  const stored = isObject(config) && isObject(config.permission) ? config.permission : {};
  const map: JsonObject = { ...hiddenEntries };
  for (const folder of folders) map[folderPermissionKey(folder)] = 'allow';
  const { external_directory: _old, ...rest } = stored;
  return { permission: Object.keys(map).length ? { ...rest, external_directory: map } : rest };
}

export async function saveAuthorizedFolders(
  connection: WorkspaceConnection | null,
  serverInfo: TarnwellServerInfo | null,
  config: unknown,
  folders: readonly string[],
  resolveScope: typeof resolveServerScope = resolveServerScope,
): Promise<ServerScope> {
  const scope: ServerScope | null = await resolveScope(connection, serverInfo);
  if (!scope) throw new Error(NO_WRITABLE_SCOPE_FOLDERS);
  const { hiddenEntries } = readAuthorizedFolders(config);
  await serverClientFor(scope).patchConfig(scope.workspaceId, { opencode: authorizedFoldersPatch(config, hiddenEntries, folders) });
  return scope;
}

export function preservedEntriesText(message: string, hiddenCount: number): string {
  if (hiddenCount <= 0) return message;
  const sentence = `已保留 ${hiddenCount} 条非文件夹的权限设置。`;
  return message ? `${message}${sentence}` : sentence;
}
