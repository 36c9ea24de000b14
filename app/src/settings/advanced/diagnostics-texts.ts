// Texts of the diagnostics card, from the native answers.
import type { EngineDoctorResult, SandboxProbeReport } from '@/clients/native/types';

// The clean-up's line and the probe's verdict are the sandbox diagnostics dialog's own.
export { cleanupMessage, probeVerdict } from '@/core/shell/workers/sandbox-reports';

export function doctorMessage(doctor: EngineDoctorResult): string {
  if (!doctor.found) return '未检测到 OpenCode CLI。';
  return doctor.version ? `检测到 OpenCode CLI：${doctor.version}` : '检测到 OpenCode CLI。';
}

export function doctorBadge(doctor: EngineDoctorResult): string {
  if (!doctor.found) return '缺失';
  return doctor.version || '已找到';
}

const record = (value: unknown): Record<string, unknown> => (value !== null && typeof value === 'object' ? (value as Record<string, unknown>) : {});
const textOrNull = (value: unknown) => (typeof value === 'string' && value ? value : null);

export function probeSummary(report: SandboxProbeReport): string {
  return JSON.stringify(
    {
      runId: report.runId ?? null,
      workspacePath: report.workspacePath ?? null,
      ready: report.ready === true,
      doctorReady: record(report.doctor).ready === true,
      containerName: textOrNull(record(report.cleanup).containerName),
      error: textOrNull(report.error),
    },
    null,
    2,
  );
}

/** The doctor checks the engine the next start would use: the built-in one, PATH, or the custom binary. */
export function doctorOptions(source: string, customPath: string): { preferSidecar: boolean; opencodeBinPath: string | null } {
  const custom = customPath.trim();
  return { preferSidecar: source === 'sidecar', opencodeBinPath: source === 'custom' && custom ? custom : null };
}

/** A warning when the chosen custom binary is not what the doctor found. */
export function customBinaryWarning(options: { opencodeBinPath: string | null }, doctor: EngineDoctorResult): string | null {
  const custom = options.opencodeBinPath;
  if (!custom || doctor.resolvedPath === custom) return null;
  return `自定义 OpenCode 二进制文件不可用：${custom}`;
}
