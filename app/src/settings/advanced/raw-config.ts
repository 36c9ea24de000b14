// The raw editor's file: the project's own OpenCode configuration text (the
// preferred top file, or the one the user picks when opencode.json and
// opencode.jsonc lie side by side, both read by OpenCode), read and written whole (comments kept) through the core for a local workspace
// and through the Tarnwell server for a remote one. OpenCode's merged view is
// never what gets written back.
import { nativeReadOpencodeConfig, nativeWriteOpencodeConfig, type ProjectConfigName } from '@/clients/native/opencode-config';
import type { TarnwellServerInfo } from '@/clients/native/types';
import { connectionTail } from '@/clients/queries/keys';
import { resolveServerScope, serverClientFor, type ServerScope } from '@/clients/server/scope';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import type { ReloadTrigger } from '@/core/store/app-store';
import { JSON_DEPTH_LIMIT, JsoncError, parseJsonc } from '@/lib/jsonc';
import { withFileLineEndings } from '@/lib/line-endings';

export const EMPTY_CONFIG_TEXT = '{}\n';
export const NO_CONFIG_TARGET = '当前工作区没有可编辑的项目配置文件。';

export interface RawConfigFile {
  path: string | null;
  text: string;
  /** The project's top files that exist: with both, the editor offers the choice. */
  files: ProjectConfigName[];
}

const projectNames = (files: unknown): ProjectConfigName[] =>
  (Array.isArray(files) ? files : []).filter((name): name is ProjectConfigName => name === 'opencode.json' || name === 'opencode.jsonc');

export interface RawConfigStore {
  read(): Promise<RawConfigFile>;
  write(text: string): Promise<void>;
}

export const rawConfigQueryKey = (connection: WorkspaceConnection | null, file: ProjectConfigName | null = null) =>
  ['desktop', 'config', 'project-file', ...connectionTail(connection), file ?? 'preferred'] as const;

/** The text's problem (a parse failure carries the parser's words), or null when it is a configuration object. */
export function rawConfigProblem(text: string): string | null {
  let value: unknown;
  try {
    value = parseJsonc(text);
  } catch (error) {
    if (error instanceof JsoncError && error.tooDeep) {
      return `配置的嵌套超过 ${JSON_DEPTH_LIMIT} 层（第 ${error.line} 行第 ${error.column} 列），无法在这里读取或保存；请先在文件中减少嵌套。`;
    }
    return `配置不是有效的 JSON：${error instanceof Error ? error.message : String(error)}`;
  }
  if (text.length < 2) return '配置内容太短。';
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? null : '配置必须是一个 JSON 对象。';
}

const textOrEmpty = (content: string | null | undefined) => (typeof content === 'string' && content.trim() ? content : EMPTY_CONFIG_TEXT);

/** The store of the project's preferred file, or of `choice` (one of its two top files). */
export function rawConfigStore(connection: WorkspaceConnection | null, serverInfo: TarnwellServerInfo | null, choice: ProjectConfigName | null = null): RawConfigStore {
  const workspace = connection?.workspace;
  if (workspace && workspace.workspaceType !== 'remote') {
    const dir = (workspace.path ?? '').trim();
    return {
      async read() {
        if (!dir) throw new Error(NO_CONFIG_TARGET);
        const file = await nativeReadOpencodeConfig('project', dir, choice);
        return { path: file.path, text: textOrEmpty(file.exists ? file.content : null), files: projectNames(file.files) };
      },
      async write(text) {
        const result = await nativeWriteOpencodeConfig('project', dir, text, choice);
        if (!result.ok) throw new Error(result.stderr.trim() || '无法写入配置。');
      },
    };
  }
  const scope = () =>
    resolveServerScope(connection, serverInfo).then((found) => {
      if (!found) throw new Error(NO_CONFIG_TARGET);
      return found;
    });
  return {
    async read() {
      const s = await scope();
      const answer = await serverClientFor(s).readOpencodeConfigFile(s.workspaceId, 'project', choice);
      return { path: answer?.path ?? null, text: textOrEmpty(answer?.exists ? answer.content : null), files: projectNames(answer?.files) };
    },
    async write(text) {
      const s = await scope();
      await serverClientFor(s).writeOpencodeConfigFile(s.workspaceId, 'project', text, choice);
    },
  };
}

/** The name of the file the editor shows: the one read, else the one a first save creates. */
export function rawConfigFileName(path: string | null | undefined): string {
  return (path ?? '').split(/[\\/]/).filter(Boolean).pop() ?? 'opencode.jsonc';
}

/**
 * Checks the text, then writes it; a text that does not parse is refused and
 * nothing is written. The editor shows lines ending in LF whatever the file
 * uses, so the text is written back with the line endings (and byte-order
 * mark) of `fileText`, the file as it was read: lines the user left alone
 * keep theirs, new ones take the file's usual one.
 */
export async function saveRawConfig(store: RawConfigStore, text: string, fileText?: string): Promise<void> {
  const problem = rawConfigProblem(text);
  if (problem) throw new Error(problem);
  await store.write(fileText === undefined ? text : withFileLineEndings(fileText, text));
}

/** The reload trigger of a change to the project's configuration file at `path`, naming that file. */
export function configFileTrigger(path: string | null | undefined): ReloadTrigger {
  const name = (path ?? '').split(/[\\/]/).pop()?.trim();
  return name ? { type: 'config', name, action: 'updated' } : { type: 'config', action: 'updated' };
}

/**
 * The trigger of a save the Tarnwell server wrote into the project's
 * configuration file: the file named as it is on disk (`opencode.json` or
 * `opencode.jsonc`), or no name when the server does not say (never a name
 * the file does not have).
 */
export async function serverConfigTrigger(scope: ServerScope): Promise<ReloadTrigger> {
  try {
    const answer = await serverClientFor(scope).readOpencodeConfigFile(scope.workspaceId, 'project');
    return configFileTrigger(typeof answer?.path === 'string' ? answer.path : null);
  } catch {
    return configFileTrigger(null);
  }
}
