import { describe, expect, it } from 'vitest';

import { editedMcpEntry, mcpServersFromConfig } from '@/clients/prompts/mcp';
import {
  customPayload,
  editPayload,
  emptyMcpForm,
  formatCommand,
  formFromEntry,
  isMaskedRow,
  keyValueRowsToRecord,
  parseCommand,
  type KeyValueRow,
  type McpForm,
} from './mcp-form';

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
    ['oauth key outside the list', { oauthMode: 'configured', oauth: rows(['audience', 'x']) }, false, 'OAuth 配置只支持 clientId, clientSecret, scope。'],
    ['header row half filled', { headers: rows(['Authorization', '']) }, false, '请求头行需要同时填写键和值。'],
    ['repeated header', { headers: rows(['X-A', '1'], [' X-A ', '2']) }, false, '请求头存在重复键：X-A。'],
    ['local in a remote workspace', { mode: 'local', command: 'node server.js' }, true, '远程工作区只能配置远程 MCP 服务。'],
    ['local without command', { mode: 'local', command: '   ' }, false, '本地 MCP 服务需要命令。'],
    ['environment value missing', { mode: 'local', command: 'x', environment: rows(['', 'token']) }, false, '环境变量行需要同时填写键和值。'],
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

  it('splits a local command at runs of white space outside quotes', () => {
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

describe('command lines', () => {
  it.each([
    [['node', '/x/mcp dir/echo-mcp.mjs'], "node '/x/mcp dir/echo-mcp.mjs'"],
    [['npx', '-y', 'pkg@latest'], 'npx -y pkg@latest'],
    [['sh', '-c', "echo 'hi' \"there\""], `sh -c 'echo '\\''hi'\\'' "there"'`],
    [['a\\b', 'tab\there'], "'a\\b' 'tab\there'"],
  ])('%j is shown as one line and read back the same', (args, line) => {
    expect(formatCommand(args)).toBe(line);
    expect(parseCommand(formatCommand(args))).toEqual(args);
  });

  it.each([
    ['  node   /srv/echo.mjs --fast ', ['node', '/srv/echo.mjs', '--fast']],
    ['node "/x/mcp dir/a.mjs"', ['node', '/x/mcp dir/a.mjs']],
    ['node /x/mcp\\ dir/a.mjs', ['node', '/x/mcp dir/a.mjs']],
    ['run "say \\"hi\\""', ['run', 'say "hi"']],
    ['x --name=\'a b\'c', ['x', '--name=a bc']],
  ])('reads %j', (line, args) => {
    expect(parseCommand(line)).toEqual(args);
  });

  it.each([
    ["node '/x/mcp dir", '命令中的单引号没有闭合。'],
    ['node "/x/mcp dir', '命令中的双引号没有闭合。'],
  ])('refuses %j', (line, message) => {
    expect(() => parseCommand(line)).toThrow(message);
  });
});

describe('editing a stored server', () => {
  const SPACED = ['node', '/x/mcp dir/echo-mcp.mjs'];
  // Each case: the stored entry, what the user does in the form, and the entry saved.
  const cases: Array<[string, Record<string, unknown>, (f: McpForm) => Partial<McpForm>, Record<string, unknown>]> = [
    [
      'a disabled server keeps enabled when only its timeout changes',
      { type: 'local', command: SPACED, enabled: false, timeout: 5000 },
      () => ({ timeout: '9000' }),
      { type: 'local', command: SPACED, enabled: false, timeout: 9000 },
    ],
    [
      'an untouched command with a space in a path stays one argument',
      { type: 'local', command: SPACED, environment: { LOG: 'debug' } },
      () => ({ timeout: '3000' }),
      { type: 'local', command: SPACED, environment: { LOG: 'debug' }, timeout: 3000 },
    ],
    [
      'an argument added to a command with a space keeps the path whole',
      { type: 'local', command: SPACED },
      (f) => ({ command: `${f.command} --fast` }),
      { type: 'local', command: [...SPACED, '--fast'] },
    ],
    [
      'environment, headers and unknown members are kept',
      { type: 'remote', url: 'https://a.test/mcp', headers: { Authorization: 'Bearer x' }, oauth: false, enabled: false, note: { by: 'hand' } },
      () => ({ url: 'https://b.test/mcp' }),
      { type: 'remote', url: 'https://b.test/mcp', headers: { Authorization: 'Bearer x' }, oauth: false, enabled: false, note: { by: 'hand' } },
    ],
    [
      'a member the user clears is removed, the rest kept',
      { type: 'remote', url: 'https://a.test/mcp', headers: { Accept: 'json' }, timeout: 100, enabled: true },
      () => ({ headers: [], timeout: '' }),
      { type: 'remote', url: 'https://a.test/mcp', enabled: true },
    ],
    [
      'one variable changed: the others stay as written, an empty and a spaced one included',
      { type: 'local', command: SPACED, environment: { MODE: 'a', DEBUG: '', PAD: '  spaced  ' } },
      (f) => ({ environment: f.environment.map((row) => (row.key === 'MODE' ? { ...row, value: 'b' } : row)) }),
      { type: 'local', command: SPACED, environment: { MODE: 'b', DEBUG: '', PAD: '  spaced  ' } },
    ],
    [
      'one header changed: one the form does not show stays',
      { type: 'remote', url: 'https://a.test/mcp', headers: { Accept: 'json', 'X-Empty': '' } },
      (f) => ({ headers: f.headers.map((row) => ({ ...row, value: 'xml' })) }),
      { type: 'remote', url: 'https://a.test/mcp', headers: { Accept: 'xml', 'X-Empty': '' } },
    ],
    [
      'a switch to remote drops the command and environment and keeps enabled',
      { type: 'local', command: SPACED, environment: { LOG: 'debug' }, enabled: false },
      () => ({ mode: 'remote', url: 'https://r.test/mcp', oauthMode: 'auto' }),
      { type: 'remote', url: 'https://r.test/mcp', enabled: false },
    ],
  ];
  it.each(cases)('%s', (_, stored, change, saved) => {
    const [entry] = mcpServersFromConfig({ srv: stored });
    const opened = formFromEntry(entry);
    const payload = editPayload(entry, opened, { ...opened, ...change(opened) }, false);
    expect(editedMcpEntry(payload)).toEqual(saved);
  });

  it('keeps a member as the file holds it when the list showed it resolved', () => {
    // OpenCode's merged view answers {env:…} references with their values.
    const [shown] = mcpServersFromConfig({ srv: { type: 'local', command: ['srv'], environment: { TOKEN: 's3cret' } } });
    const opened = formFromEntry(shown);
    const payload = editPayload(shown, opened, { ...opened, timeout: '700' }, false);
    const file = { type: 'local', command: ['srv'], environment: { TOKEN: '{env:TOKEN}' }, enabled: false };
    expect(editedMcpEntry(payload, file)).toEqual({ ...file, timeout: 700 });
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
