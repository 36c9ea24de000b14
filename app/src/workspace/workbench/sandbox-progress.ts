// The progress record of the last sandbox creation, recovery or stop, fed by
// the operation's own steps and by the core's "corvina://sandbox-create-progress"
// events of its run id. One record at a time; the next operation replaces it.
import { Store, useSelector } from '@tanstack/react-store';
import { hostBridge } from '@/core/bridge/host';
import type { SandboxProgress } from './workbench-types';

export const SANDBOX_PROGRESS_EVENT = 'corvina://sandbox-create-progress';

// The stages the page itself shows; the core's events bring their own texts,
// of which `hostUp` is the one a host that answers sends.
export const sandboxStages = {
  checkingDocker: '正在检查 Docker…',
  starting: '正在启动沙盒…',
  preparing: '正在准备沙盒工作区…',
  hostUp: 'Corvina 服务器已就绪。',
  connecting: '正在连接沙盒工作区…',
  ready: '沙盒已就绪。',
  recovered: '沙盒已恢复。',
  stopped: '沙盒已停止。',
  dockerNotReady: 'Docker 未就绪',
  failed: '沙盒创建失败',
  recoveryFailed: '沙盒恢复失败',
} as const;

export const sandboxProgressStore = new Store<SandboxProgress | null>(null);

export type SandboxProgressSetter = (update: (current: SandboxProgress | null) => SandboxProgress | null) => void;

export const setSandboxProgress: SandboxProgressSetter = (update) => sandboxProgressStore.setState(update);

export function useSandboxProgress(): SandboxProgress | null {
  return useSelector(sandboxProgressStore, (state) => state);
}

/** "sandbox-" + the time in base 36 + "-" + up to 6 random base-36 characters. */
export function newSandboxRunId(now: number = Date.now(), random: number = Math.random()): string {
  const tail = random.toString(36).replace(/^0\./, '').slice(0, 6);
  return `sandbox-${now.toString(36)}-${tail}`;
}

export function startProgress(runId: string, stage: string, logs: string[] = [], containerName: string | null = null): SandboxProgress {
  return { runId, stage, logs, error: null, containerName };
}

/** The record with a new stage, the text logged (unless it repeats the last log) and optionally an error. */
export function advanceProgress(record: SandboxProgress, stage: string, log?: string | null, error?: string | null): SandboxProgress {
  const text = log?.trim() ?? '';
  const logs = text && record.logs[record.logs.length - 1] !== text ? [...record.logs, text] : record.logs;
  return { ...record, stage, logs, error: error === undefined ? record.error : error };
}

const trimmedText = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

/** Folds one progress event into the record of `runId`; the same record for another run's event. */
export function applySandboxProgressEvent(record: SandboxProgress | null, runId: string, event: unknown): SandboxProgress | null {
  if (!event || typeof event !== 'object') return record;
  const e = event as { runId?: unknown; message?: unknown; payload?: unknown };
  if (trimmedText(e.runId) !== runId) return record;
  const payload = (e.payload && typeof e.payload === 'object' ? e.payload : {}) as Record<string, unknown>;
  const message = trimmedText(e.message);
  const container = trimmedText(payload.containerName) || trimmedText(payload.containerState) || null;
  const error = trimmedText(payload.error) || null;
  let next = record ?? startProgress(runId, sandboxStages.starting);
  if (message) next = advanceProgress(next, message, message);
  if (error) next = { ...next, error };
  if (container) next = { ...next, containerName: container };
  return next;
}

/** Follows the core's progress events of one run until the returned function is called. */
export function listenSandboxProgress(runId: string, set: SandboxProgressSetter): () => void {
  const bridge = hostBridge();
  if (!bridge) return () => undefined;
  try {
    return bridge.listen(SANDBOX_PROGRESS_EVENT, (payload) => set((current) => applySandboxProgressEvent(current, runId, payload)));
  } catch {
    return () => undefined;
  }
}
