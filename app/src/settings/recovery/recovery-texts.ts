// Texts of the recovery cards, from the native answers.
import type { ExecResult, OpencodeCacheReset } from '@/clients/native/types';

export function installLog(result: ExecResult): string {
  const out = result.stdout.trim();
  const err = result.stderr.trim();
  return (err ? `${out}\n${err}` : out).trim();
}

export function installStatus(result: ExecResult): string {
  if (result.ok) return 'OpenCode 安装已完成。';
  return result.stderr.trim() || 'OpenCode 安装失败。';
}

export function cacheRepairStatus(reset: OpencodeCacheReset): string {
  const removed = reset.removed.length;
  const missing = reset.missing.length;
  if (reset.errors.length) return `已删除 ${removed} 项，缺失 ${missing} 项，错误 ${reset.errors.length} 项。`;
  if (removed || missing) return `已删除 ${removed} 个缓存路径，并跳过 ${missing} 个缺失路径。`;
  return '未找到 OpenCode 缓存项。';
}

export function cacheRepairSummary(reset: OpencodeCacheReset): string {
  return JSON.stringify({ removed: reset.removed, missing: reset.missing, errors: reset.errors }, null, 2);
}
