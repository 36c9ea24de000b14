// Whether the workspace's scheduling engine can be used, and what each job's
// buttons may do because of it.
import type { ScheduledJob } from './drafts';

export const SCHEDULER_PLUGIN = 'tidewatch';

// An entry of the `plugin` list names the scheduler by its name or, for the
// copy shipped beside the application, by the file URL (or path) of its folder.
export function namesSchedulerPlugin(entry: unknown): boolean {
  const first = Array.isArray(entry) ? entry[0] : entry;
  if (typeof first !== 'string') return false;
  const text = first.trim().replace(/\/+$/, '');
  if (text === SCHEDULER_PLUGIN) return true;
  const local = text.startsWith('file://') || text.startsWith('/');
  return local && text.endsWith(`/${SCHEDULER_PLUGIN}`);
}

export function schedulerPluginInstalled(config: unknown): boolean {
  const list = config && typeof config === 'object' ? (config as { plugin?: unknown }).plugin : undefined;
  return Array.isArray(list) && list.some(namesSchedulerPlugin);
}

export interface SchedulerStatus {
  ready?: boolean;
  state?: string;
}

export type EngineTone = 'idle' | 'warning' | 'error' | 'ready';
export type EngineAction = 'refresh' | 'enable' | null;

export interface EngineView {
  tone: EngineTone;
  label: string;
  description: string;
  action: EngineAction;
}

export interface EngineInput {
  /** null while the workspace's configuration has not been read: the plugin is not known to be missing. */
  pluginInstalled: boolean | null;
  loading: boolean;
  hasScope: boolean;
  status: SchedulerStatus | null | undefined;
  /**
   * What the card offers while the plugin is missing: `offer` adds the
   * application's own copy (a local workspace in the desktop window),
   * `added` waits for the engine to reload after that, `howto` says where the
   * entry goes (default).
   */
  pluginSetup?: PluginSetup;
}

export type PluginSetup = 'offer' | 'added' | 'howto';

// Where nothing on this machine can add the plugin (a remote workspace, the
// web preview, an application without its own copy) the card says where the
// entry goes: the workspace's opencode.json, naming the copy shipped with the
// application (new local workspaces get that entry when they are created).
export const SCHEDULER_ENABLE_HOWTO =
  `在工作区的 opencode.json 的 "plugin" 列表中加入 Corvina 自带调度插件目录（安装目录下 sidecars/plugins/${SCHEDULER_PLUGIN}）的 file:// 地址，保存后在“高级”中重载引擎。新建的本地工作区会自动加入此项。`;

export function schedulingEngineView({ pluginInstalled, loading, hasScope, status, pluginSetup = 'howto' }: EngineInput): EngineView {
  if (pluginInstalled === false && pluginSetup === 'added')
    return { tone: 'warning', label: '等待重载', description: '调度插件已加入工作区的 opencode.json，引擎重载后生效。', action: null };
  if (pluginInstalled === false && pluginSetup === 'offer')
    return { tone: 'idle', label: '未启用', description: '当前工作区未加载调度插件。启用后会把 Corvina 自带的调度插件加入工作区的 opencode.json，并重载引擎。', action: 'enable' };
  if (pluginInstalled === false) return { tone: 'idle', label: '未启用', description: `当前工作区未加载调度插件。${SCHEDULER_ENABLE_HOWTO}`, action: null };
  if (loading || pluginInstalled === null) return { tone: 'warning', label: '检查中', description: '正在检查当前工作区的调度引擎状态。', action: null };
  if (!hasScope) return { tone: 'error', label: '不可用', description: '当前工作区尚未连接可用的 Corvina 服务，暂时无法检查调度引擎。', action: 'refresh' };
  if (!status) return { tone: 'error', label: '不可用', description: '暂时无法读取调度引擎状态，请稍后刷新。', action: 'refresh' };
  if (status.ready) return { tone: 'ready', label: '就绪', description: '', action: 'refresh' };
  if (status.state === 'not_enabled') return { tone: 'idle', label: '未启用', description: '调度插件已列在 opencode.json 中，但引擎尚未加载它：请在“高级”中重载引擎，然后刷新。', action: 'refresh' };
  if (status.state === 'unsupported') return { tone: 'error', label: '不支持', description: '当前主机暂不支持调度引擎。', action: 'refresh' };
  return { tone: 'error', label: '异常', description: '调度引擎尚未准备好，请刷新后重试。', action: 'refresh' };
}

export interface RunButtonInput {
  title: string;
  inFlight: boolean;
  hasScope: boolean;
  ready: boolean;
  engineLabel: string;
  lastRunStatus: string | null | undefined;
}

export function runButtonState({ title, inFlight, hasScope, ready, engineLabel, lastRunStatus }: RunButtonInput): { disabled: boolean; tooltip: string } {
  if (inFlight) return { disabled: true, tooltip: `正在运行 ${title}` };
  if (!hasScope) return { disabled: true, tooltip: '当前工作区未连接可用的 Corvina 服务' };
  if (!ready) return { disabled: true, tooltip: `调度引擎${engineLabel}，暂时无法运行` };
  if (lastRunStatus === 'running') return { disabled: true, tooltip: '该自动化正在运行，请稍后再试' };
  return { disabled: false, tooltip: `运行 ${title}` };
}

export function lastStatusLabel(status: string | null | undefined): string {
  if (!status) return '空闲';
  return ({ running: '运行中', success: '正常', failed: '异常' } as Record<string, string>)[status] ?? status;
}

export function sourceLabel(source: string | null | undefined): string {
  if (!source || source === 'scheduler' || source === 'scheduled') return '调度器执行';
  return ({ manual: '手动执行', external: '外部执行' } as Record<string, string>)[source] ?? source;
}

const createdTime = (job: { createdAt?: unknown }) => {
  const value = job.createdAt;
  const time = typeof value === 'number' ? value : typeof value === 'string' ? Date.parse(value) : NaN;
  return Number.isNaN(time) ? 0 : time;
};

export const newestFirst = <T extends { createdAt?: unknown }>(items: readonly T[]): T[] => [...items].sort((a, b) => createdTime(b) - createdTime(a));

export type { ScheduledJob };
