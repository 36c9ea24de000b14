// One-line verdicts over the sandbox diagnostics' reports, so a person sees
// ready or not before reading the raw report.
import type { SandboxCleanupResult, SandboxDoctorResult, SandboxProbeReport, WorkspaceInfo } from '@/clients/native/types';

export interface ReportSummary {
  ok: boolean;
  lines: string[];
}

export function doctorSummary(result: SandboxDoctorResult): ReportSummary {
  if (result.ready) return { ok: true, lines: ['Docker 已就绪，可以创建沙盒。'] };
  const reason = result.error?.trim() || '沙盒需要 Docker。请安装并启动 Docker 后重试。';
  return { ok: false, lines: ['Docker 未就绪。', reason] };
}

/** What a clean-up did, in one line. */
export function cleanupMessage(result: SandboxCleanupResult): string {
  const removed = result.removed.length;
  if (result.errors.length) return `已删除 ${removed} 个容器，出现 ${result.errors.length} 个错误。`;
  if (removed) return `已删除 ${removed} 个 Corvina 容器。`;
  return '未找到 Corvina Docker 容器。';
}

export function cleanupSummary(result: SandboxCleanupResult): ReportSummary {
  return { ok: result.errors.length === 0, lines: [cleanupMessage(result), ...result.errors] };
}

/**
 * A probe's verdict: its run, ready or not, and when it finished, then one
 * line saying so. Ready only when the report says ready and carries no
 * error: the error is why the probe failed.
 */
export function probeVerdict(report: SandboxProbeReport, formatTime: (ms: number) => string = (ms) => new Date(ms).toLocaleString()): { ok: boolean; head: string; message: string } {
  const ok = report.ready === true && !report.error;
  const head = [`运行 ${report.runId ?? '—'}`, ok ? '就绪' : '错误', typeof report.finishedAt === 'number' ? formatTime(report.finishedAt) : null].filter(Boolean).join(' · ');
  return { ok, head, message: ok ? '沙盒探测已成功完成。' : '沙盒探测失败。' };
}

export function probeSummary(report: SandboxProbeReport, formatTime?: (ms: number) => string): ReportSummary {
  const { ok, head, message } = probeVerdict(report, formatTime);
  const lines = [head, message];
  if (report.error?.trim()) lines.push(report.error.trim());
  for (const error of report.cleanup?.errors ?? []) lines.push(error);
  return { ok, lines };
}

/** Sandbox workers whose container a clean-up would remove: every listed worker with a container. */
export function sandboxWorkersWithContainers(workspaces: readonly WorkspaceInfo[]): WorkspaceInfo[] {
  return workspaces.filter((workspace) => workspace.workspaceType === 'remote' && Boolean(workspace.sandboxContainerName?.trim()));
}
