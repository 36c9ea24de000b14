import { describe, expect, it } from 'vitest';

import { reloadNoticeText } from './reload-notice';

describe('reloadNoticeText', () => {
  it.each([
    [{ type: 'skill', name: 'lint', action: 'added' }, [], 'Skill "lint" 已添加，重新加载后可用。'],
    [{ type: 'plugin', name: 'p', action: 'removed' }, [], 'Plugin "p" 已移除，重新加载后激活。'],
    [{ type: 'mcp', name: 'm', action: 'updated' }, [], 'MCP "m" 已更新，重新加载后重连。'],
    [{ type: 'config', name: 'opencode.json', action: 'updated' }, [], "Config 'opencode.json' 已更新，重新加载后应用。"],
    [{ type: 'agent', action: 'updated' }, [], 'Agents 已变更，重新加载后生效。'],
    [{ type: 'config', action: 'updated' }, [], 'Corvina 配置已变更，重新加载后生效。'],
    [null, ['mcp'], 'MCP 配置已变更，重新加载 engine 以重连 MCP 更新。'],
    [null, ['skills', 'mcp'], 'Corvina 配置已变更，重新加载后生效。'],
    [null, ['config'], 'Corvina 配置已变更，重新加载后生效。'],
  ] as const)('%j %j → %s', (trigger, reasons, want) => {
    expect(reloadNoticeText(trigger as never, [...reasons])).toBe(want);
  });
});
