import { describe, expect, it } from 'vitest';

import { fillMcpTemplate, mcpPresetSlug, presetNeedsEditor, presetPayload, quickAddPayload, toMcpPreset, type McpPreset } from './mcp-presets';

const preset = (item: Record<string, unknown>): McpPreset => toMcpPreset({ name: 'Docs', ...item })!;

describe('mcpPresetSlug', () => {
  it.each([
    [{ name: 'GitHub Copilot' }, 'github-copilot'],
    [{ id: '  figma-dev ', name: 'Figma' }, 'figma-dev'],
    [{ name: 'A  b__c!!' }, 'a-b-c-'],
  ])('%j → %s', (item, slug) => expect(mcpPresetSlug(item)).toBe(slug));
});

describe('toMcpPreset', () => {
  it('puts the args after the command, drops empty words and reads mcpType', () => {
    const p = preset({ mcpType: 'local', command: ['npx', ''], args: ['-y', ' pkg '], oauthMode: 'weird', timeoutMs: -1 });
    expect(p.type).toBe('local');
    expect(p.command).toEqual(['npx', '-y', 'pkg']);
    expect(p.oauthMode).toBe('auto');
    expect(p.timeoutMs).toBeUndefined();
  });
});

describe('fillMcpTemplate', () => {
  const p = preset({
    url: 'https://{{host}}/mcp ',
    mcpType: 'remote',
    headersTemplate: { Authorization: 'Bearer {{token}}', 'X-Team': '{{team}}', '{{extra}}': 'x' },
    environmentTemplate: { HOME_DIR: '{{dir}}' },
    oauthTemplate: { clientId: '{{client}}', scope: 'read' },
    command: ['run', '{{dir}}'],
  });

  it('replaces every placeholder and trims', () => {
    const filled = fillMcpTemplate(p, { host: 'mcp.test', token: 'abc', team: 'core', dir: '/srv', client: 'cid', extra: 'X-Extra' });
    expect(filled).toEqual({
      url: 'https://mcp.test/mcp',
      command: ['run', '/srv'],
      headers: { Authorization: 'Bearer abc', 'X-Team': 'core', 'X-Extra': 'x' },
      environment: { HOME_DIR: '/srv' },
      oauth: { clientId: 'cid', scope: 'read' },
    });
  });

  it('drops entries whose key or value comes out empty, and empty maps', () => {
    const filled = fillMcpTemplate(p, { host: 'h', token: 'abc' });
    expect(filled.headers).toEqual({ Authorization: 'Bearer abc' });
    expect(filled.environment).toBeUndefined();
    expect(filled.command).toEqual(['run']);
    expect(filled.oauth).toEqual({ scope: 'read' });
  });

  it('fails naming placeholders a value brought back', () => {
    expect(() => fillMcpTemplate(p, { host: '{{region}}.test', token: '{{secret}}' })).toThrow('缺少 MCP 模板值：region, secret');
  });

  it('leaves a text without placeholders as it is, trimmed', () => {
    expect(fillMcpTemplate(preset({ url: ' https://plain.test ' }), {}).url).toBe('https://plain.test');
  });
});

describe('presetNeedsEditor and quick add', () => {
  it.each([
    [{ url: 'https://x.test', templateFields: [{ key: 'k', label: 'K' }] }, true],
    [{ url: 'https://{{host}}' }, true],
    [{ url: 'https://x.test', headersTemplate: { A: '{{b}}' } }, true],
    [{ mcpType: 'local', command: ['node', '{{path}}'] }, true],
    [{ url: 'https://x.test', headersTemplate: { A: 'fixed' } }, false],
  ])('%j needs the editor: %s', (item, wanted) => expect(presetNeedsEditor(preset(item))).toBe(wanted));

  it('builds the direct payload and sends no OAuth settings for configured', () => {
    expect(quickAddPayload(preset({ id: 'docs', url: 'https://x.test', headersTemplate: { A: 'b' }, oauthMode: 'configured', timeoutMs: 9000 }))).toEqual({
      name: 'docs',
      type: 'remote',
      url: 'https://x.test',
      headers: { A: 'b' },
      timeout: 9000,
    });
    expect(quickAddPayload(preset({ url: 'https://x.test', oauthMode: 'disabled' })).oauth).toBe(false);
  });

  it.each([
    [{ mcpType: 'remote' }, '此预设缺少远程 MCP URL。'],
    [{ mcpType: 'local' }, '此预设缺少本地 MCP 命令。'],
  ])('refuses %j', (item, message) => expect(() => quickAddPayload(preset(item))).toThrow(message));
});

describe('presetPayload', () => {
  const fields = [{ key: 'token', label: '访问令牌', required: true, input: 'secret' }];

  it('asks for a required value by its label', () => {
    expect(() => presetPayload(preset({ url: 'https://x.test', templateFields: fields }), { token: '  ' })).toThrow('连接此 MCP 前请填写 访问令牌。');
  });

  it('fills the template and keeps only non-blank OAuth values when configured', () => {
    const p = preset({
      url: 'https://x.test',
      templateFields: fields,
      headersTemplate: { Authorization: 'Bearer {{token}}' },
      oauthMode: 'configured',
      oauthTemplate: { clientId: 'cid', clientSecret: '' },
    });
    expect(presetPayload(p, { token: ' t0k ' })).toEqual({ name: 'docs', type: 'remote', url: 'https://x.test', headers: { Authorization: 'Bearer t0k' }, oauth: { clientId: 'cid' } });
  });
});
