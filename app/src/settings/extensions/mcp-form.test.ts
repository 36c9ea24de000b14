import { describe, expect, it } from 'vitest';

import { customPayload, emptyMcpForm, formFromEntry, isMaskedRow, keyValueRowsToRecord, type KeyValueRow, type McpForm } from './mcp-form';

const rows = (...pairs: Array<[string, string]>): KeyValueRow[] => pairs.map(([key, value], i) => ({ id: String(i), key, value }));
const form = (patch: Partial<McpForm>): McpForm => ({ ...emptyMcpForm(), name: 'docs', url: 'https://mcp.example.test/mcp', ...patch });

describe('customPayload errors', () => {
  const cases: Array<[string, Partial<McpForm>, boolean, string]> = [
    ['blank name', { name: '   ' }, false, 'MCP 服务名称不能为空。'],
    ['leading dash', { name: '-docs' }, false, "MCP 服务名称不能以 '-' 开头。"],
    ['dot in name', { name: 'my.docs' }, false, "MCP 服务名称只能使用字母、数字、'_' 和 '-'。"],
    ['path in name', { name: '../etc' }, false, "MCP 服务名称只能使用字母、数字、'_' 和 '-'。"],
    ['remote without url', { url: '  ' }, false, '远程 MCP 服务需要 URL。'],
    ['configured oauth without rows', { oauthMode: 'configured' }, false, '保存前请至少添加一个 OAuth 字段。'],
    ['oauth key outside the list', { oauthMode: 'configured', oauth: rows(['audience', 'x']) }, false, 'OAuth 配置 只支持 clientId, clientSecret, scope。'],
    ['header row half filled', { headers: rows(['Authorization', '']) }, false, 'Headers 行需要同时填写键和值。'],
    ['repeated header', { headers: rows(['X-A', '1'], [' X-A ', '2']) }, false, 'Headers 存在重复键：X-A。'],
    ['local in a remote workspace', { mode: 'local', command: 'node server.js' }, true, '远程 workspaces 只能配置远程 MCP 服务。'],
    ['local without command', { mode: 'local', command: '   ' }, false, '本地 MCP 服务需要命令。'],
    ['environment value missing', { mode: 'local', command: 'x', environment: rows(['', 'token']) }, false, 'Environment 行需要同时填写键和值。'],
  ];
  it.each(cases)('%s', (_, patch, remote, message) => {
    expect(() => customPayload(form(patch), remote)).toThrow(message);
  });
});

describe('customPayload results', () => {
  it('builds a remote payload with trimmed headers, OAuth rows and the timeout', () => {
    const payload = customPayload(
      form({ name: ' docs ', headers: rows([' Authorization ', ' Bearer abc '], ['', '']), oauthMode: 'configured', oauth: rows(['clientId', 'id']), timeout: ' 15000 ' }),
      false,
    );
    expect(payload).toEqual({ name: 'docs', type: 'remote', url: 'https://mcp.example.test/mcp', headers: { Authorization: 'Bearer abc' }, oauth: { clientId: 'id' }, timeout: 15000 });
  });

  it.each(['0', '-5', 'abc', ''])('does not send the timeout %j', (timeout) => {
    expect(customPayload(form({ timeout }), false)).not.toHaveProperty('timeout');
  });

  it('sends oauth false when switched off and nothing for automatic', () => {
    expect(customPayload(form({ oauthMode: 'disabled' }), false).oauth).toBe(false);
    expect(customPayload(form({ oauthMode: 'auto', oauth: rows(['clientId', 'x']) }), false)).not.toHaveProperty('oauth');
  });

  it('splits a local command at runs of whitespace', () => {
    const payload = customPayload(form({ mode: 'local', command: '  node   /srv/echo.mjs --fast ', environment: rows(['TOKEN', 's3cret']) }), false);
    expect(payload).toEqual({ name: 'docs', type: 'local', command: ['node', '/srv/echo.mjs', '--fast'], environment: { TOKEN: 's3cret' } });
  });
});

describe('keyValueRowsToRecord', () => {
  it('answers nothing for no rows or only blank ones', () => {
    expect(keyValueRowsToRecord([], 'Headers')).toBeUndefined();
    expect(keyValueRowsToRecord(rows(['  ', ' ']), 'Headers')).toBeUndefined();
  });
});

describe('formFromEntry', () => {
  it.each([
    [{ type: 'remote' as const, url: 'u', oauth: false as const }, 'disabled'],
    [{ type: 'remote' as const, url: 'u', oauth: { clientId: 'a' } }, 'configured'],
    [{ type: 'remote' as const, url: 'u' }, 'auto'],
    [{ type: 'local' as const, command: ['a', 'b'] }, 'disabled'],
  ])('takes the OAuth mode of %j', (config, mode) => {
    const opened = formFromEntry({ name: 'x', config, source: 'config.project' });
    expect(opened.oauthMode).toBe(mode);
    if (config.type === 'local') expect(opened.command).toBe('a b');
  });
});

describe('isMaskedRow', () => {
  it.each([
    ['headers', 'Authorization', true],
    ['headers', 'X-Api-Key', true],
    ['headers', 'Cookie', true],
    ['headers', 'Accept', false],
    ['environment', 'GITHUB_PERSONAL_ACCESS_TOKEN', true],
    ['environment', 'LOG_LEVEL', true],
    ['oauth', 'clientSecret', true],
    ['oauth', 'clientId', false],
    ['oauth', 'scope', false],
  ] as const)('%s %s → %s', (list, key, masked) => {
    expect(isMaskedRow(list, key)).toBe(masked);
  });
});
