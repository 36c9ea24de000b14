import { describe, expect, it } from 'vitest';

import { reloadNoticeText } from './reload-notice';

describe('reloadNoticeText', () => {
  it.each([
    [{ type: 'skill', name: 'lint', action: 'added' }, [], 'Skill "lint" 已添加，重新加载后可用。'],
    [{ type: 'skill', name: '  ', action: 'updated' }, [], 'Skills 已变更，重新加载后生效。'],
    [{ type: 'plugin', action: 'added' }, [], 'Plugins 已变更，重新加载后生效。'],
    [{ type: 'mcp', action: 'removed' }, [], 'MCP 配置已变更，重新加载后生效。'],
    [{ type: 'agent', name: ' planner ', action: 'removed' }, [], 'Agent "planner" 已移除，重新加载后可用。'],
    [{ type: 'command', name: 'ship', action: 'other' }, [], 'Command "ship" 已更新，重新加载后可用。'],
    [{ type: 'command', action: 'added' }, [], 'Commands 已变更，重新加载后生效。'],
    [{ type: 'theme', name: 'x', action: 'added' }, ['skills'], 'Corvina 配置已变更，重新加载后生效。'],
    [{ type: 'plugin', name: 'p', action: 'removed' }, [], 'Plugin "p" 已移除，重新加载后激活。'],
    [{ type: 'mcp', name: 'm', action: 'updated' }, [], 'MCP "m" 已更新，重新加载后重连。'],
    [{ type: 'config', name: 'opencode.json', action: 'updated' }, [], "Config 'opencode.json' 已更新，重新加载后应用。"],
    [{ type: 'agent', action: 'updated' }, [], 'Agents 已变更，重新加载后生效。'],
    [{ type: 'config', action: 'updated' }, [], 'Corvina 配置已变更，重新加载后生效。'],
    [null, ['plugins'], 'Plugins 在启动时加载，重新加载 engine 以应用更改。'],
    [null, ['skills'], 'Skills 已变更，如未立即显示请重新加载 engine。'],
    [null, ['agents'], 'Agents 在启动时加载，重新加载 engine 以应用更改。'],
    [null, ['commands'], 'Commands 在启动时加载，重新加载 engine 以应用更改。'],
    [null, ['mcp'], 'MCP 配置已变更，重新加载 engine 以重连 MCP 更新。'],
    [null, [], 'Corvina 配置已变更，重新加载后生效。'],
    [null, ['skills', 'mcp'], 'Corvina 配置已变更，重新加载后生效。'],
    [null, ['config'], 'Corvina 配置已变更，重新加载后生效。'],
  ] as const)('%j %j → %s', (trigger, reasons, want) => {
    expect(reloadNoticeText(trigger as never, [...reasons])).toBe(want);
  });
});
