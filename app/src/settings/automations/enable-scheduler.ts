// Adding the scheduler plugin shipped with the application to a local
// workspace's own OpenCode configuration file: one entry appended to its
// `plugin` list, every other byte of the file (comments, order, layout) kept.
import { nativeReadOpencodeConfig, nativeWriteOpencodeConfig } from '@/clients/native/opencode-config';
import { appendJsoncArrayItem, parseJsonc, setJsoncMember } from '@/lib/jsonc';
import { schedulerPluginInstalled, SCHEDULER_PLUGIN } from './engine-state';

const isRecord = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === 'object' && !Array.isArray(value);

/** The configuration text with `entry` in its `plugin` list; unchanged when the scheduler is listed already. */
export function withSchedulerPlugin(text: string, entry: string): string {
  let config: unknown;
  try {
    config = parseJsonc(text);
  } catch (error) {
    throw new Error(`opencode.json 无法解析（${error instanceof Error ? error.message : String(error)}），未作修改。`);
  }
  if (!isRecord(config)) throw new Error('opencode.json 的内容不是 JSON 对象，未作修改。');
  if (schedulerPluginInstalled(config)) return text;
  const list = config.plugin;
  if (list === undefined) return setJsoncMember(text, 'plugin', [entry]);
  // A single name is what OpenCode reads as a list of one.
  if (typeof list === 'string') return setJsoncMember(text, 'plugin', [list, entry]);
  if (Array.isArray(list)) return appendJsoncArrayItem(text, 'plugin', entry);
  throw new Error('opencode.json 中的 "plugin" 不是列表，未作修改。');
}

export interface SchedulerPluginPlan {
  projectDir: string;
  /** The file that will be written (created when it does not exist yet). */
  path: string;
  exists: boolean;
  entry: string;
}

async function readText(projectDir: string) {
  const file = await nativeReadOpencodeConfig('project', projectDir);
  return { path: file.path, exists: file.exists, text: file.exists && typeof file.content === 'string' ? file.content : '' };
}

/** What enabling would write, for the user to agree to; fails when the file could not be edited. */
export async function planSchedulerPlugin(projectDir: string, entry: string): Promise<SchedulerPluginPlan> {
  const file = await readText(projectDir);
  withSchedulerPlugin(file.text, entry);
  return { projectDir, path: file.path, exists: file.exists, entry };
}

/** Appends the entry to the file as it is now and checks that the file lists the scheduler afterwards. */
export async function addSchedulerPlugin(plan: SchedulerPluginPlan): Promise<void> {
  const { text } = await readText(plan.projectDir);
  const edited = withSchedulerPlugin(text, plan.entry);
  if (edited !== text) {
    const written = await nativeWriteOpencodeConfig('project', plan.projectDir, edited);
    if (!written.ok) throw new Error(written.stderr.trim() || `无法写入 ${plan.path}。`);
  }
  const after = await readText(plan.projectDir);
  if (!schedulerPluginInstalled(parseJsonc(after.text))) throw new Error(`${after.path} 中仍未列出 ${SCHEDULER_PLUGIN}。`);
}
