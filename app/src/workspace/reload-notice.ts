import type { ReloadReason, ReloadTrigger } from '@/core/store/app-store';

const TYPE_WORDS: Record<string, string> = { skill: 'Skill', plugin: 'Plugin', mcp: 'MCP', agent: 'Agent', command: 'Command' };
const ENDINGS: Record<string, string> = { skill: '，重新加载后可用。', agent: '，重新加载后可用。', command: '，重新加载后可用。', plugin: '，重新加载后激活。', mcp: '，重新加载后重连。' };
const UNNAMED: Record<string, string> = {
  skill: 'Skills 已变更，重新加载后生效。',
  plugin: 'Plugins 已变更，重新加载后生效。',
  mcp: 'MCP 配置已变更，重新加载后生效。',
  agent: 'Agents 已变更，重新加载后生效。',
  command: 'Commands 已变更，重新加载后生效。',
};
const BY_REASON: Partial<Record<ReloadReason, string>> = {
  plugins: 'Plugins 在启动时加载，重新加载 engine 以应用更改。',
  skills: 'Skills 已变更，如未立即显示请重新加载 engine。',
  agents: 'Agents 在启动时加载，重新加载 engine 以应用更改。',
  commands: 'Commands 在启动时加载，重新加载 engine 以应用更改。',
  mcp: 'MCP 配置已变更，重新加载 engine 以重连 MCP 更新。',
};
const GENERIC = 'Corvina 配置已变更，重新加载后生效。';

export function reloadNoticeText(trigger: ReloadTrigger | null | undefined, reasons: readonly ReloadReason[]): string {
  if (trigger) {
    const verb = trigger.action === 'removed' ? '已移除' : trigger.action === 'added' ? '已添加' : '已更新';
    const name = trigger.name?.trim();
    if (name && TYPE_WORDS[trigger.type]) return `${TYPE_WORDS[trigger.type]} "${name}" ${verb}${ENDINGS[trigger.type]}`;
    if (name && trigger.type === 'config') return `Config '${name}' ${verb}，重新加载后应用。`;
    return UNNAMED[trigger.type] ?? GENERIC;
  }
  return (reasons.length === 1 && BY_REASON[reasons[0]]) || GENERIC;
}
