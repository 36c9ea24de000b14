// MCP servers and configuration changes of a workspace.
//
// OpenCode's `config.get` answers the merged configuration (global file,
// project files, built-in defaults, secrets included), and its `config.update`
// merges what it is given into a file of the project. Writing the merged view
// back would copy global values and secrets into the folder and could never
// remove a key, so changes are made to the project's own configuration file
// when the core can reach it (a local workspace in the desktop window), and
// otherwise only the changed keys are sent.
import { isDesktopRuntime } from '@/core/bridge/runtime';
import { parseJsonc, removeJsoncMember, setJsoncList, setJsoncMember } from '@/lib/jsonc';
import { stripPluginOrigins } from '@/lib/plugin-origins';
import { nativeReadOpencodeConfig, nativeWriteOpencodeConfig, type ProjectConfigName } from '../native/opencode-config';
import type { TarnwellServerInfo } from '../native/types';
import { createOpencodeApiClient, unwrapSdkResult } from '../opencode/client';
import { serverUnreachable } from '../server/request';
import { resolveServerScope, serverClientFor } from '../server/scope';
import type { WorkspaceConnection } from '../workspace-connection';

export type McpServerConfig = {
  type: 'local' | 'remote';
  url?: string;
  command?: string[];
  enabled?: boolean;
  headers?: Record<string, string>;
  environment?: Record<string, string>;
  oauth?: Record<string, string> | false;
  timeout?: number;
};

export interface McpServerEntry {
  name: string;
  config: McpServerConfig;
  source: string;
  disabledByTools?: boolean;
  /** The entry as stored, members this program does not read included. */
  stored?: Record<string, unknown>;
  /** The project file the entry lives in (opencode.json or opencode.jsonc; OpenCode merges both). */
  file?: string;
}

const isRecord = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === 'object' && !Array.isArray(value);

// The texts of a map. `asWritten` keeps every text as the file holds it (an
// environment variable may be empty or hold spaces on purpose); otherwise
// keys and values are trimmed and empty ones left out.
function textMap(value: unknown, asWritten = false): Record<string, string> | undefined {
  if (!isRecord(value)) return undefined;
  const out: Record<string, string> = {};
  for (const [key, item] of Object.entries(value)) {
    if (typeof item !== 'string') continue;
    if (asWritten) {
      out[key] = item;
      continue;
    }
    const [k, v] = [key.trim(), item.trim()];
    if (k && v) out[k] = v;
  }
  return Object.keys(out).length ? out : undefined;
}

const positive = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : undefined);

export function normalizeMcpServerConfig(value: unknown): McpServerConfig | null {
  if (!isRecord(value) || (value.type !== 'local' && value.type !== 'remote')) return null;
  const url = typeof value.url === 'string' ? value.url.trim() : '';
  const command = Array.isArray(value.command)
    ? value.command.filter((part): part is string => typeof part === 'string').map((part) => part.trim()).filter(Boolean)
    : [];
  if (value.type === 'remote' && !url) return null;
  if (value.type === 'local' && command.length === 0) return null;
  const out: McpServerConfig = { type: value.type };
  if (url) out.url = url;
  if (command.length) out.command = command;
  if (typeof value.enabled === 'boolean') out.enabled = value.enabled;
  const headers = textMap(value.headers);
  if (headers) out.headers = headers;
  const environment = textMap(value.environment, true);
  if (environment) out.environment = environment;
  if (value.oauth === false) out.oauth = false;
  else {
    const oauth = textMap(value.oauth);
    if (oauth) out.oauth = oauth;
  }
  const timeout = positive(value.timeout);
  if (timeout) out.timeout = timeout;
  return out;
}

export function mcpServersFromConfig(map: unknown, source = 'config.project'): McpServerEntry[] {
  if (!isRecord(map)) return [];
  const entries: McpServerEntry[] = [];
  for (const [rawName, value] of Object.entries(map)) {
    const name = rawName.trim();
    const config = name ? normalizeMcpServerConfig(value) : null;
    if (config) entries.push({ name, config, source, stored: value as Record<string, unknown> });
  }
  return entries;
}

const clientOf = (connection: WorkspaceConnection) => createOpencodeApiClient(connection.baseUrl, connection.directory, connection.auth);

export interface McpServerInput {
  name: string;
  type: 'local' | 'remote';
  url?: string;
  headers?: Record<string, string>;
  oauth?: Record<string, unknown> | false;
  command?: string[];
  environment?: Record<string, string>;
  timeout?: number;
  /**
   * Set when the input edits a server that exists: the configuration the
   * editor opened with, and the entry as it was stored then. Members the
   * editor left as they opened stay as stored; members it does not show are
   * kept.
   */
  edit?: { opened: Record<string, unknown>; stored?: Record<string, unknown>; overwrite?: boolean; held?: boolean };
}

/**
 * An edit that would replace a member another program changed in the file
 * since the editor opened: nothing was saved. `members` names each
 * (`command`, `environment.PGUSER`, …); `stored` is the entry as the file
 * holds it now.
 */
export class McpEditConflict extends Error {
  constructor(
    readonly server: string,
    readonly members: string[],
    // Null when the file holds the server no more.
    readonly stored: Record<string, unknown> | null,
  ) {
    super(
      stored
        ? `MCP 服务 ${server} 的 ${members.join('、')} 在编辑器打开后已被其他程序更改，没有保存。`
        : `MCP 服务 ${server} 在编辑器打开后已被其他程序移除，没有保存。`,
    );
    this.name = 'McpEditConflict';
  }
}

/**
 * The entry to store for `server`: a new server's own configuration, or for
 * an edit the stored entry (`stored`, else the one the editor opened) with
 * only the members the editor changed set or removed.
 */
export function editedMcpEntry(server: McpServerInput, ...file: [stored?: unknown]): Record<string, unknown> {
  // Without `stored` the file was not read (there is none to compare with).
  const [stored] = file;
  const next = mcpConfigOf(server);
  if (!server.edit) return next;
  const { opened } = server.edit;
  const base = isRecord(stored) ? stored : (server.edit.stored ?? {});
  // A member the user changed that the file no longer holds as the editor
  // showed it was changed by another program meanwhile: the user chooses.
  if (isRecord(stored) && server.edit.stored && !server.edit.overwrite) {
    const members = conflictingMembers(stored, server.edit.stored, opened, next, true);
    if (members.length) throw new McpEditConflict(server.name, members, stored);
  }
  // A workspace server the editor opened on that another program removed is
  // not brought back unasked.
  if (server.edit.held && file.length && !isRecord(stored) && !server.edit.overwrite) throw new McpEditConflict(server.name, [], null);
  return changedMembers(base, opened, next, true);
}

// The members the editor changed (`opened` → `next`) whose value in the file
// (`stored`) differs both from the one the editor opened on (`shown`) and
// from the new one; maps (environment, headers) member by member.
function conflictingMembers(
  stored: Record<string, unknown>,
  shown: Record<string, unknown>,
  opened: Record<string, unknown>,
  next: Record<string, unknown>,
  nested = false,
  prefix = '',
): string[] {
  const out: string[] = [];
  for (const key of new Set([...Object.keys(opened), ...Object.keys(next)])) {
    const [was, now, onDisk, then] = [opened[key], next[key], stored[key], shown[key]];
    if (sameValue(was, now) || sameValue(onDisk, then) || sameValue(onDisk, now)) continue;
    if (nested && isRecord(was) && isRecord(now) && isRecord(onDisk) && isRecord(then)) {
      out.push(...conflictingMembers(onDisk, then, was, now, false, `${prefix}${key}.`));
    } else out.push(`${prefix}${key}`);
  }
  return out;
}

// `stored` with the members that differ between `opened` and `next` set or
// removed. With `nested`, maps on all three sides (headers, environment) are
// changed member by member, so a variable the user did not touch, even one
// the form never showed, stays as written.
function changedMembers(stored: Record<string, unknown>, opened: Record<string, unknown>, next: Record<string, unknown>, nested = false): Record<string, unknown> {
  const out: Record<string, unknown> = { ...stored };
  for (const key of new Set([...Object.keys(opened), ...Object.keys(next)])) {
    const [was, now, kept] = [opened[key], next[key], out[key]];
    if (sameValue(was, now)) continue;
    if (now === undefined) delete out[key];
    else if (nested && isRecord(was) && isRecord(now) && isRecord(kept)) out[key] = changedMembers(kept, was, now);
    else out[key] = now;
  }
  return out;
}

export async function addMcpServer(connection: WorkspaceConnection, server: McpServerInput, entry?: Record<string, unknown>) {
  const nonEmpty = (map: Record<string, string> | undefined) => (map && Object.keys(map).length ? map : undefined);
  const config =
    server.type === 'remote'
      ? {
          type: 'remote' as const,
          url: server.url ?? '',
          headers: nonEmpty(server.headers),
          oauth: server.oauth === false ? false : server.oauth,
          timeout: positive(server.timeout),
        }
      : { type: 'local' as const, command: server.command ?? [], environment: nonEmpty(server.environment), timeout: server.timeout };
  const client = clientOf(connection);
  return unwrapSdkResult(await client.mcp.add({ directory: connection.directory ?? undefined, name: server.name, config: (entry ?? config) as never }));
}

/** The configuration entry OpenCode keeps for a server. */
export function mcpConfigOf(server: McpServerInput): Record<string, unknown> {
  const nonEmpty = (map: Record<string, string> | undefined) => (map && Object.keys(map).length ? map : undefined);
  const config: Record<string, unknown> =
    server.type === 'remote'
      ? { type: 'remote', url: server.url ?? '', headers: nonEmpty(server.headers), oauth: server.oauth, timeout: positive(server.timeout) }
      : { type: 'local', command: server.command ?? [], environment: nonEmpty(server.environment), timeout: positive(server.timeout) };
  return Object.fromEntries(Object.entries(config).filter(([, value]) => value !== undefined));
}

/** The entry a save stores, and whether it differs from what was stored (an untouched save writes nothing). */
export interface PersistedMcp {
  entry: Record<string, unknown>;
  changed: boolean;
}

/**
 * Writes a server into the workspace's own configuration, so it is still
 * there after the engine reloads: through the Tarnwell server when the
 * workspace has one, else in the project's configuration file, else as a
 * configuration update of `mcp` through OpenCode. An entry stored exactly as
 * the save would store it is left alone. `direct` skips the Tarnwell server
 * (it is not running).
 */
export async function persistMcpServer(
  connection: WorkspaceConnection,
  server: McpServerInput,
  serverInfo?: TarnwellServerInfo | null,
  options: { direct?: boolean } = {},
): Promise<PersistedMcp> {
  const projectDir = editableProjectDir(connection);
  const scope = options.direct ? null : await resolveServerScope(connection, serverInfo);
  if (scope) {
    const client = serverClientFor(scope);
    try {
      const listed = await client.listMcp(scope.workspaceId);
      const workspace = Array.isArray(listed?.workspace) ? (listed.workspace as Array<{ name?: unknown; config?: unknown }>) : [];
      const stored = workspace.find((entry) => entry?.name === server.name)?.config;
      const config = editedMcpEntry(server, stored);
      if (isRecord(stored) && sameValue(config, stored)) return { entry: config, changed: false };
      await client.addMcp(scope.workspaceId, { name: server.name, config });
      return { entry: config, changed: true };
    } catch (error) {
      // Without its Tarnwell server a local workspace's file is written directly.
      if (!serverUnreachable(error)) throw error;
      if (!projectDir) throw unreachableError(error, `MCP 服务 ${server.name} 没有保存`);
    }
  }
  if (projectDir) {
    // The file holding the server (OpenCode merges both top files), else the preferred one.
    const files = await readProjectFiles(projectDir);
    const holder = fileOfServer(files, server.name) ?? files[files.length - 1]!;
    const { name: file, text, value } = holder;
    const stored = isRecord(value.mcp) ? value.mcp[server.name] : undefined;
    const config = editedMcpEntry(server, stored);
    if (isRecord(stored) && sameValue(config, stored)) return { entry: config, changed: false };
    // Only this server's entry changes, and in it only the members that
    // differ; the user's other servers and comments stay as written.
    const edited = isRecord(stored)
      ? editMember(text, ['mcp', server.name], config, stored)
      : isRecord(value.mcp) || value.mcp === undefined
        ? setJsoncMember(text, ['mcp', server.name], config)
        : setJsoncMember(text, 'mcp', { [server.name]: config });
    const after = await writeProjectConfig(projectDir, edited, file);
    if (!isRecord(after.mcp) || !sameValue(after.mcp[server.name], config)) throw new Error(`项目配置没有保存 MCP 服务 ${server.name}。`);
    return { entry: config, changed: true };
  }
  const config = editedMcpEntry(server);
  const client = clientOf(connection);
  unwrapSdkResult(await client.config.update({ directory: connection.directory ?? undefined, config: { mcp: { [server.name]: config } } as never }));
  return { entry: config, changed: true };
}

/**
 * Saves a server for good, then (unless `connectNow` is false, when the
 * engine reloads for the change anyway) adds it to the running engine, which
 * connects it. A failure to save fails the call; once saved, a failed
 * connection (the engine may be reloading for this very change) is
 * answered as `connectError`, since the server is kept and connects after
 * the reload. A save that changes nothing writes and connects nothing and
 * answers `unchanged`; one that writes answers the `entry` it stored.
 */
export async function saveMcpServer(
  connection: WorkspaceConnection,
  server: McpServerInput,
  serverInfo?: TarnwellServerInfo | null,
  options: { connectNow?: boolean; direct?: boolean } = {},
): Promise<{ connectError: unknown | null; unchanged?: true; status?: unknown; entry?: Record<string, unknown> }> {
  const { entry, changed } = await persistMcpServer(connection, server, serverInfo, { direct: options.direct });
  if (!changed) return { connectError: null, unchanged: true };
  // An engine that reloads for the saved file connects the server itself;
  // adding it meanwhile only races the reload. A switched-off server stays off.
  if (options.connectNow === false || entry.enabled === false) return { connectError: null, entry };
  try {
    // The engine answers the add with its servers' status, this one's among them.
    const answer = await addMcpServer(connection, server, entry);
    return { connectError: null, status: isRecord(answer) ? answer[server.name] : undefined, entry };
  } catch (error) {
    return { connectError: error ?? new Error('connect failed'), entry };
  }
}

export async function connectMcpServer(connection: WorkspaceConnection, name: string) {
  return unwrapSdkResult(await clientOf(connection).mcp.connect({ directory: connection.directory ?? undefined, name }));
}

export async function disconnectMcpServer(connection: WorkspaceConnection, name: string) {
  return unwrapSdkResult(await clientOf(connection).mcp.disconnect({ directory: connection.directory ?? undefined, name }));
}

/** The project folder whose configuration file the core can edit, or null. */
export function editableProjectDir(connection: WorkspaceConnection): string | null {
  if (!isDesktopRuntime() || connection.workspace.workspaceType === 'remote') return null;
  return connection.directory?.trim() || null;
}

async function readProjectConfig(projectDir: string, name?: ProjectConfigName | null): Promise<{ text: string; value: Record<string, unknown>; files: ProjectConfigName[] }> {
  const file = await nativeReadOpencodeConfig('project', projectDir, name);
  const text = file.exists && typeof file.content === 'string' ? file.content : '';
  const value = parseJsonc(text);
  if (!isRecord(value)) throw new Error(`项目配置 ${file.path} 不是 JSON 对象。`);
  const files = (file.files ?? []).filter((f): f is ProjectConfigName => f === 'opencode.json' || f === 'opencode.jsonc');
  return { text, value, files };
}

async function writeProjectConfig(projectDir: string, text: string, name?: ProjectConfigName | null): Promise<Record<string, unknown>> {
  const result = await nativeWriteOpencodeConfig('project', projectDir, text, name);
  if (!result.ok) throw new Error(result.stderr || '无法写入项目配置。');
  return (await readProjectConfig(projectDir, name)).value;
}

/**
 * The project's top files as OpenCode reads them: opencode.json, then
 * opencode.jsonc (whose members win), each with its name; one entry when
 * only one exists (named after it, or null when there is none yet).
 */
async function readProjectFiles(projectDir: string): Promise<{ name: ProjectConfigName | null; text: string; value: Record<string, unknown> }[]> {
  const preferred = await readProjectConfig(projectDir);
  if (preferred.files.length < 2) return [{ name: preferred.files[0] ?? null, text: preferred.text, value: preferred.value }];
  const out = [];
  for (const name of preferred.files) out.push({ name, ...(await readProjectConfig(projectDir, name)) });
  return out;
}

// The file of a project's top files that holds server `name` (the last, as OpenCode lets it win), or undefined.
function fileOfServer<T extends { value: Record<string, unknown> }>(files: T[], name: string): T | undefined {
  return files.filter((file) => isRecord(file.value.mcp) && name in file.value.mcp).pop();
}

export async function removeMcpServer(
  connection: WorkspaceConnection,
  name: string,
  serverInfo?: TarnwellServerInfo | null,
  options: { direct?: boolean } = {},
): Promise<unknown> {
  const trimmedName = name?.trim() ?? '';
  if (!trimmedName) throw new Error('MCP server name is required.');
  const projectDir = editableProjectDir(connection);
  const scope = options.direct ? null : await resolveServerScope(connection, serverInfo);
  if (scope) {
    try {
      return await serverClientFor(scope).removeMcp(scope.workspaceId, trimmedName);
    } catch (error) {
      if (!serverUnreachable(error)) throw error;
      if (!projectDir) throw unreachableError(error, `MCP 服务 ${trimmedName} 没有移除`);
    }
  }

  if (projectDir) {
    // Gone from what OpenCode merges means gone from every file holding it.
    const holding = (await readProjectFiles(projectDir)).filter((file) => isRecord(file.value.mcp) && trimmedName in file.value.mcp);
    if (!holding.length) return null;
    for (const { name: file, text, value } of holding) {
      const servers = value.mcp as Record<string, unknown>;
      // The last server gone: the member goes too, as it was before the first one was added.
      const path = Object.keys(servers).length === 1 ? ['mcp'] : ['mcp', trimmedName];
      const after = await writeProjectConfig(projectDir, removeJsoncMember(text, path), file);
      if (isRecord(after.mcp) && trimmedName in after.mcp) throw new Error(`MCP 服务 ${trimmedName} 仍在项目配置中。`);
    }
    return { removed: trimmedName };
  }
  const merged = unwrapSdkResult(await clientOf(connection).config.get({ directory: connection.directory ?? undefined }));
  const servers = (merged as { mcp?: unknown } | null)?.mcp;
  if (!isRecord(servers) || !(trimmedName in servers)) return null;
  throw new Error(`MCP 服务 ${trimmedName} 只能从本工作区自己的配置文件中移除。`);
}

export async function logoutMcpServer(connection: WorkspaceConnection, name: string, serverInfo?: TarnwellServerInfo | null): Promise<unknown> {
  const trimmedName = name?.trim() ?? '';
  if (!trimmedName) throw new Error('MCP server name is required.');
  const scope = await resolveServerScope(connection, serverInfo);
  if (scope) {
    try {
      return await serverClientFor(scope).logoutMcpAuth(scope.workspaceId, trimmedName);
    } catch (error) {
      // Without its Tarnwell server the engine clears the credentials.
      if (!serverUnreachable(error)) throw error;
    }
  }
  const client = clientOf(connection);
  try {
    await client.mcp.disconnect({ directory: connection.directory ?? undefined, name: trimmedName });
  } catch {
    // Already disconnected.
  }
  const auth = (client.mcp as { auth?: { remove?: unknown } }).auth;
  if (!auth || typeof auth.remove !== 'function') throw new Error('MCP auth removal is unavailable for this workspace.');
  return unwrapSdkResult(await client.mcp.auth.remove({ directory: connection.directory ?? undefined, name: trimmedName }));
}

function unreachableError(cause: unknown, what: string): Error {
  const detail = cause instanceof Error && cause.message ? `（${cause.message}）` : '';
  return new Error(`无法连接 Tarnwell 服务${detail}，${what}。`);
}

/**
 * The servers of a local workspace read from its configuration files, for
 * when its Tarnwell server is not running.
 */
export async function mcpServersFromFiles(projectDir: string): Promise<{ workspace: McpServerEntry[]; global: McpServerEntry[] }> {
  // Every server OpenCode merges from the project's top files, each named
  // with the file it lives in (the last holding it, whose entry wins).
  const files = await readProjectFiles(projectDir);
  const merged: Record<string, unknown> = {};
  const fileOf: Record<string, string> = {};
  for (const file of files) {
    if (!isRecord(file.value.mcp)) continue;
    for (const [name, entry] of Object.entries(file.value.mcp)) {
      const before = merged[name];
      merged[name] = isRecord(before) && isRecord(entry) ? mergedDeep(before, entry) : entry;
      if (file.name) fileOf[name] = file.name;
    }
  }
  const workspace = mcpServersFromConfig(merged, 'config.project').map((entry) => (fileOf[entry.name] ? { ...entry, file: fileOf[entry.name] } : entry));
  let global: McpServerEntry[] = [];
  try {
    const file = await nativeReadOpencodeConfig('global', projectDir);
    const parsed = file.exists && typeof file.content === 'string' ? parseJsonc(file.content) : null;
    if (isRecord(parsed)) global = mcpServersFromConfig(parsed.mcp, 'config.global');
  } catch {
    // The workspace's own servers are listed without the global ones.
  }
  return { workspace, global };
}

// `over` merged into `base` as OpenCode merges its files: objects member by member, anything else replaced.
function mergedDeep(base: Record<string, unknown>, over: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = { ...base };
  for (const [key, value] of Object.entries(over)) out[key] = isRecord(out[key]) && isRecord(value) ? mergedDeep(out[key] as Record<string, unknown>, value) : value;
  return out;
}

function sameJson(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

/** Equal values, members of objects in any order. */
function sameValue(a: unknown, b: unknown): boolean {
  if (isRecord(a) && isRecord(b)) {
    const keys = Object.keys(a);
    return keys.length === Object.keys(b).length && keys.every((key) => key in b && sameValue(a[key], b[key]));
  }
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((item, i) => sameValue(item, b[i]));
  return a === b;
}

// Sets `want` at `path` by the smallest edits: inside objects the file already
// holds, only the members that differ are set or removed.
function editMember(text: string, path: string[], want: unknown, have: unknown): string {
  // A list (a command line) changes element by element: its comments and trailing comma stay.
  if (Array.isArray(want) && Array.isArray(have)) return setJsoncList(text, path, want);
  if (!isRecord(want) || !isRecord(have)) return setJsoncMember(text, path, want);
  for (const key of Object.keys(want)) if (!sameJson(want[key], have[key])) text = editMember(text, [...path, key], want[key], have[key]);
  for (const key of Object.keys(have)) if (!(key in want)) text = removeJsoncMember(text, [...path, key]);
  return text;
}

/**
 * Applies an edited configuration: the keys that differ from OpenCode's
 * current view are written. A local workspace's own file is edited in place
 * (removed keys are removed there) and read back; elsewhere only the changed
 * keys go through OpenCode.
 */
export async function updateOpencodeConfig(connection: WorkspaceConnection, config: Record<string, unknown>): Promise<unknown> {
  const wanted = stripPluginOrigins(config);
  const client = clientOf(connection);
  const directory = connection.directory ?? undefined;
  const current = stripPluginOrigins(unwrapSdkResult(await client.config.get({ directory })));
  const changed = Object.keys(wanted).filter((key) => !sameJson(wanted[key], current[key]));
  const removed = Object.keys(current).filter((key) => !(key in wanted));

  const projectDir = editableProjectDir(connection);
  if (projectDir) {
    let { text, value } = await readProjectConfig(projectDir);
    for (const key of changed) text = editMember(text, [key], wanted[key], value[key]);
    for (const key of removed) if (key in value) text = removeJsoncMember(text, [key]);
    value = await writeProjectConfig(projectDir, text);
    const missed = changed.find((key) => !sameJson(value[key], wanted[key]));
    if (missed) throw new Error(`项目配置没有保存 ${missed} 的新值。`);
    return value;
  }
  if (removed.length > 0) {
    throw new Error(`移除 ${removed.join('、')} 需要本工作区自己的配置文件，无法通过 OpenCode 移除。`);
  }
  if (changed.length === 0) return current;
  const patch = Object.fromEntries(changed.map((key) => [key, wanted[key]]));
  return unwrapSdkResult(await client.config.update({ directory, config: patch as never }));
}
