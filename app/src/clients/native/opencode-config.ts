// OpenCode's own configuration file of a project or of the user, read and
// written whole as text by the core. Used to edit a local project's file
// directly rather than through OpenCode's merged view.
import { isDesktopRuntime } from '@/core/bridge/runtime';
import { invokeNative } from './commands';
import type { ExecResult } from './types';

export interface OpencodeConfigFile {
  path: string;
  exists: boolean;
  content: string | null;
  /** A project's top files that exist (OpenCode reads and merges both). */
  files?: string[];
}

/** One of the two top files of a project; none is the preferred one. */
export type ProjectConfigName = 'opencode.json' | 'opencode.jsonc';

export type OpencodeConfigScope = 'project' | 'global';

const DESKTOP_ONLY = 'OpenCode configuration files are only available in the desktop runtime.';

export async function nativeReadOpencodeConfig(scope: OpencodeConfigScope, projectDir: string, file?: ProjectConfigName | null): Promise<OpencodeConfigFile> {
  if (!isDesktopRuntime()) throw new Error(DESKTOP_ONLY);
  return invokeNative('read_opencode_config', file ? { scope, projectDir, file } : { scope, projectDir });
}

export async function nativeWriteOpencodeConfig(scope: OpencodeConfigScope, projectDir: string, content: string, file?: ProjectConfigName | null): Promise<ExecResult> {
  if (!isDesktopRuntime()) return { ok: false, status: 1, stdout: '', stderr: DESKTOP_ONLY };
  return invokeNative('write_opencode_config', file ? { scope, projectDir, content, file } : { scope, projectDir, content });
}
