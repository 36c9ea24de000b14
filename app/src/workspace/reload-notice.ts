import type { ReloadReason, ReloadTrigger } from '@/core/store/app-store';

const TYPE_WORDS: Record<string, string> = { skill: '技能', plugin: '插件', mcp: 'MCP 服务', agent: '智能体', command: '命令', config: '配置文件' };
const ENDINGS: Record<string, string> = {
  skill: '，重新加载后可用。',
  agent: '，重新加载后可用。',
  command: '，重新加载后可用。',
  plugin: '，重新加载后激活。',
  mcp: '，重新加载后重连。',
  config: '，重新加载后应用。',
};
const UNNAMED: Record<string, string> = {
  skill: '技能已变更，重新加载后生效。',
  plugin: '插件已变更，重新加载后生效。',
  mcp: 'MCP 配置已变更，重新加载后生效。',
  agent: '智能体已变更，重新加载后生效。',
  command: '命令已变更，重新加载后生效。',
};
const BY_REASON: Partial<Record<ReloadReason, string>> = {
  plugins: '插件在启动时加载，重新加载引擎以应用更改。',
  skills: '技能已变更，如未立即显示请重新加载引擎。',
  agents: '智能体在启动时加载，重新加载引擎以应用更改。',
  commands: '命令在启动时加载，重新加载引擎以应用更改。',
  mcp: 'MCP 配置已变更，重新加载引擎以重新连接 MCP 服务。',
};
const GENERIC = 'Corvina 配置已变更，重新加载后生效。';

export function reloadNoticeText(trigger: ReloadTrigger | null | undefined, reasons: readonly ReloadReason[]): string {
  if (trigger) {
    const verb = trigger.action === 'removed' ? '已移除' : trigger.action === 'added' ? '已添加' : '已更新';
    const name = trigger.name?.trim();
    // What is gone is neither available nor connected after the reload: it is gone from the engine.
    const ending = trigger.action === 'removed' ? '，重新加载后生效。' : ENDINGS[trigger.type];
    if (name && TYPE_WORDS[trigger.type]) return `${TYPE_WORDS[trigger.type]}“${name}”${verb}${ending}`;
    return UNNAMED[trigger.type] ?? GENERIC;
  }
  return (reasons.length === 1 && BY_REASON[reasons[0]]) || GENERIC;
}
