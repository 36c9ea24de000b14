import { describe, expect, it } from 'vitest';

import { reloadNoticeText } from './reload-notice';

describe('reloadNoticeText', () => {
  it.each([
    [{ type: 'skill', name: 'lint', action: 'added' }, [], '技能“lint”已添加，重新加载后可用。'],
    [{ type: 'skill', name: '  ', action: 'updated' }, [], '技能已变更，重新加载后生效。'],
    [{ type: 'plugin', action: 'added' }, [], '插件已变更，重新加载后生效。'],
    [{ type: 'mcp', action: 'removed' }, [], 'MCP 配置已变更，重新加载后生效。'],
    [{ type: 'agent', name: ' planner ', action: 'removed' }, [], '智能体“planner”已移除，重新加载后生效。'],
    [{ type: 'command', name: 'ship', action: 'other' }, [], '命令“ship”已更新，重新加载后可用。'],
    [{ type: 'command', action: 'added' }, [], '命令已变更，重新加载后生效。'],
    [{ type: 'theme', name: 'x', action: 'added' }, ['skills'], 'Corvina 配置已变更，重新加载后生效。'],
    [{ type: 'plugin', name: 'p', action: 'removed' }, [], '插件“p”已移除，重新加载后生效。'],
    [{ type: 'mcp', name: 'm', action: 'updated' }, [], 'MCP 服务“m”已更新，重新加载后重连。'],
    [{ type: 'mcp', name: 'm', action: 'added' }, [], 'MCP 服务“m”已添加，重新加载后重连。'],
    [{ type: 'mcp', name: 'm', action: 'removed' }, [], 'MCP 服务“m”已移除，重新加载后生效。'],
    [{ type: 'config', name: 'opencode.json', action: 'updated' }, [], '配置文件“opencode.json”已更新，重新加载后应用。'],
    [{ type: 'agent', action: 'updated' }, [], '智能体已变更，重新加载后生效。'],
    [{ type: 'config', action: 'updated' }, [], 'Corvina 配置已变更，重新加载后生效。'],
    [null, ['plugins'], '插件在启动时加载，重新加载引擎以应用更改。'],
    [null, ['skills'], '技能已变更，如未立即显示请重新加载引擎。'],
    [null, ['agents'], '智能体在启动时加载，重新加载引擎以应用更改。'],
    [null, ['commands'], '命令在启动时加载，重新加载引擎以应用更改。'],
    [null, ['mcp'], 'MCP 配置已变更，重新加载引擎以重新连接 MCP 服务。'],
    [null, [], 'Corvina 配置已变更，重新加载后生效。'],
    [null, ['skills', 'mcp'], 'Corvina 配置已变更，重新加载后生效。'],
    [null, ['config'], 'Corvina 配置已变更，重新加载后生效。'],
  ] as const)('%j %j → %s', (trigger, reasons, want) => {
    expect(reloadNoticeText(trigger as never, [...reasons])).toBe(want);
  });
});
