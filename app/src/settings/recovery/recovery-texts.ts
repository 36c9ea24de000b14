// Texts of the recovery cards, from the native answers.
import type { OpencodeCacheReset } from '@/clients/native/types';

/** How restoring the built-in OpenCode went: only the choice saved (no local engine to restart), or the engine restarted on it or not. */
export type BuiltinRestore = 'saved' | 'restarted' | 'restart-failed';

const BUILTIN_RESTORE_STATUS: Record<BuiltinRestore, string> = {
  saved: '已切换到内置 OpenCode，下次本地启动时生效。',
  restarted: '已切换到内置 OpenCode，引擎已重启。',
  'restart-failed': '已切换到内置 OpenCode，但引擎未能重启，请查看“高级”中的诊断信息。',
};

export function restoreBuiltinStatus(result: BuiltinRestore): string {
  return BUILTIN_RESTORE_STATUS[result];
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
