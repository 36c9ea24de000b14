import { describe, expect, it } from 'vitest';
import type { TarnwellServerInfo, WorkspaceInfo } from '@/clients/native/types';
import { TarnwellServerError } from '@/clients/server/request';
import {
  ARCHIVE_DECISION_PREFIX,
  archiveDecisionFromError,
  archiveFileName,
  buildShareFields,
  exportDecisionFromError,
  formatBytes,
  maskedValue,
  slugifyWorkspaceName,
  snapshotFileName,
  splitShareFields,
  summarizeExportContents,
  visibleName,
} from './share-fields';

const local = { id: 'a', name: 'a', path: '/w/a', workspaceType: 'local' } as WorkspaceInfo;
const server = (over: Partial<TarnwellServerInfo> = {}) =>
  ({ running: true, remoteAccessEnabled: true, baseUrl: 'http://127.0.0.1:8787', connectUrl: 'http://192.168.1.5:8787', ownerToken: ' owner ', clientToken: 'client', ...over }) as TarnwellServerInfo;

describe('buildShareFields and splitShareFields', () => {
  it('a local workspace with remote access off has no fields', () => {
    expect(buildShareFields({ workspace: local, serverInfo: server({ remoteAccessEnabled: false }), workspaceScopeId: 'ws' })).toEqual([]);
  });

  it('shows the host URL while the scope is unresolved, then the mounted URL', () => {
    const resolving = buildShareFields({ workspace: local, serverInfo: server(), workspaceScopeId: null });
    expect(resolving.map((f) => [f.key, f.value, f.hint])).toEqual([
      ['worker-url', 'http://192.168.1.5:8787', 'Corvina is still resolving the mounted workspace URL. The host URL is shown for now.'],
      ['owner-token', 'owner', 'Use the owner token when the remote client needs to answer approvals.'],
      ['collaborator-token', 'client', 'Collaborators can use this token to connect to the current host.'],
    ]);
    const resolved = buildShareFields({ workspace: local, serverInfo: server(), workspaceScopeId: 'ws 1' });
    expect(resolved[0]).toMatchObject({ value: 'http://192.168.1.5:8787/w/ws%201', openable: true, hint: 'Use this URL from another device to connect to the current workspace.' });
    expect(resolved[2].hint).toBe('Use this token for collaborator access.');
    const { primaryFields, collaboratorField } = splitShareFields(resolved);
    expect(primaryFields.map((f) => f.key)).toEqual(['worker-url', 'owner-token']);
    expect(collaboratorField?.key).toBe('collaborator-token');
  });

  it('a Tarnwell remote shows its mounted URL and token; an OpenCode remote only its base URL and path', () => {
    const tarnwell = { id: 'r', name: 'r', workspaceType: 'remote', remoteType: 'tarnwell', tarnwellHostUrl: 'https://h/', tarnwellWorkspaceId: 'x', tarnwellToken: 't' } as WorkspaceInfo;
    expect(buildShareFields({ workspace: tarnwell, serverInfo: null }).map((f) => [f.key, f.value])).toEqual([
      ['worker-url', 'https://h/w/x'],
      ['owner-token', 't'],
    ]);
    const opencode = { id: 'o', name: 'o', workspaceType: 'remote', remoteType: 'opencode', baseUrl: 'http://o:4096', directory: ' /srv/p ' } as WorkspaceInfo;
    expect(buildShareFields({ workspace: opencode, serverInfo: server() }).map((f) => [f.key, f.value, f.openable])).toEqual([
      ['opencode-base-url', 'http://o:4096', true],
      ['path', '/srv/p', undefined],
    ]);
  });

  it('masks secrets until revealed', () => {
    expect(maskedValue({ secret: true, value: 'tok' }, false)).toBe('••••••••');
    expect(maskedValue({ secret: true, value: 'tok' }, true)).toBe('tok');
    expect(maskedValue({ value: 'url' }, false)).toBe('url');
  });
});

describe('exportDecisionFromError', () => {
  it.each([
    ['a decision refusal', new TarnwellServerError(409, 'workspace_export_requires_decision', 'x', { warnings: [{ id: ' a ', label: 'MCP token', detail: 'mcp.x.headers' }, { id: 'b', label: '', detail: 'd' }] }), [{ id: 'a', label: 'MCP token', detail: 'mcp.x.headers' }]],
    ['no usable warnings', new TarnwellServerError(409, 'workspace_export_requires_decision', 'x', { warnings: [{ id: 'b' }] }), null],
    ['another code', new TarnwellServerError(500, 'request_failed', 'x', { warnings: [{ id: 'a', label: 'l', detail: 'd' }] }), null],
    ['a plain error', new Error('workspace_export_requires_decision'), null],
  ])('%s', (_name, error, want) => expect(exportDecisionFromError(error)).toEqual(want));
});

describe('file names and sizes', () => {
  it.each([
    [0, '0 B'],
    [512, '512 B'],
    [1536, '1.5 KB'],
    [10240, '10 KB'],
    [5 * 1024 ** 3, '5.0 GB'],
    [-1, '0 B'],
    [null, '0 B'],
  ])('formatBytes(%s)', (bytes, want) => expect(formatBytes(bytes)).toBe(want));

  it.each([
    ['My Project (beta)!', 'my-project-beta'],
    ['  ', 'workspace'],
    ['工作区', 'workspace'],
    ['a'.repeat(80), 'a'.repeat(60)],
    ['keep_this-one', 'keep_this-one'],
  ])('slugifyWorkspaceName(%j)', (name, want) => expect(slugifyWorkspaceName(name)).toBe(want));

  it('names archives and snapshots', () => {
    expect(archiveFileName({ displayName: 'My Project (beta)!', name: 'x' })).toBe('My-Project-beta.tarnwell-workspace');
    expect(archiveFileName({ displayName: null, name: '！！' })).toBe('workspace.tarnwell-workspace');
    expect(snapshotFileName('My Project (beta)!', new Date('2026-03-04T23:59:00Z'))).toBe('corvina-my-project-beta-2026-03-04.json');
  });
});

describe('the template preview and the archive export decision', () => {
  it('summarizes skills, commands and configuration files, distinct and sorted', () => {
    const summary = summarizeExportContents({
      opencode: {},
      tarnwell: {},
      skills: [{ name: ' review ' }, { name: 'deploy' }, { name: 'review' }, { name: '' }],
      commands: [{ name: 'go' }, {}],
      files: [{ path: '.opencode/agents/helper.md' }, { path: '.opencode\\modes\\fast.md' }, { path: '' }],
      withheld: [{ path: '.opencode/.pypirc', reason: '凭据文件' }, { path: '.opencode/.aws/credentials' }, { path: '' }],
    });
    expect(summary).toEqual({
      skillNames: ['deploy', 'review'],
      commandNames: ['go'],
      configFiles: ['fast.md', 'helper.md', 'opencode.json', 'tarnwell.json'],
      withheldFiles: [
        { path: '.opencode/.aws/credentials', reason: '可能含密钥' },
        { path: '.opencode/.pypirc', reason: '凭据文件' },
      ],
      notCarried: [],
      redactedValues: [],
      includedValues: [],
    });
    expect(summarizeExportContents(null)).toEqual({ skillNames: [], commandNames: [], configFiles: [], withheldFiles: [], notCarried: [], redactedValues: [], includedValues: [] });
  });

  it('keeps every name as it is written and lists what never travels', () => {
    const summary = summarizeExportContents({
      files: [{ path: '.opencode/notes ' }, { path: '.opencode/ ' }],
      withheld: [{ path: '.opencode/.env ', reason: '环境变量文件' }, { path: ' ' }],
      notCarried: [
        { item: '插件 file:///home/me/p.js', reason: '本机插件文件' },
        { item: 'opencode.instructions.0 /home/me/a.md', reason: '本机路径，不会放入', token: 't1' },
        { item: '' },
      ],
      redacted: [{ item: 'opencode.mcp.db.environment.PGPASSWORD', reason: '可能包含密钥（PGPASSWORD）', token: 't2' }, { item: 'no token' }],
      includedValues: [{ item: 'opencode.lsp.sql.env.PGPASSWORD', token: 't3' }, { item: '', token: 't4' }],
    });
    expect(summary.configFiles).toEqual(['notes ']);
    expect(summary.withheldFiles).toEqual([{ path: '.opencode/.env ', reason: '环境变量文件' }]);
    expect(summary.notCarried).toEqual([
      { item: '插件 file:///home/me/p.js', reason: '本机插件文件' },
      { item: 'opencode.instructions.0 /home/me/a.md', reason: '本机路径，不会放入', token: 't1' },
    ]);
    expect(summary.redactedValues).toEqual([{ item: 'opencode.mcp.db.environment.PGPASSWORD', reason: '可能包含密钥（PGPASSWORD）', token: 't2' }]);
    expect(summary.includedValues).toEqual([{ item: 'opencode.lsp.sql.env.PGPASSWORD', token: 't3' }]);
  });

  it.each([
    ['.env', '.env'],
    ['.env ', '".env "'],
    [' .npmrc', '" .npmrc"'],
    ['.env\u00a0', '".env\\u00a0"'],
    ['.env\u200b.local', '".env\\u200b.local"'],
    ['a\tb', '"a\\u0009b"'],
    ['技能 部署', '技能 部署'],
    ['.e\u200dnv', '".e\\u200dnv"'],
    ['\u0441redentials.json', '"\\u0441redentials.json"'],
    ['\u0441\u0435\u043a\u0440\u0435\u0442', '\u0441\u0435\u043a\u0440\u0435\u0442'],
  ])('shows the name %j as %s', (name, shown) => {
    expect(visibleName(name)).toBe(shown);
  });

  it('reads the paths of an archive export refused for the decision, and nothing else', () => {
    const refused = new Error(
      `${ARCHIVE_DECISION_PREFIX}opencode.mcp.gh.headers, tarnwell.messaging.botToken, opencode.mcp.r.url?api_key, opencode.mcp.l.command --api-key, opencode 第 4 行注释`,
    );
    expect(archiveDecisionFromError(refused)).toEqual([
      { id: 'opencode.mcp.gh.headers', label: 'opencode.mcp.gh.headers', detail: '可能包含密钥（headers）' },
      { id: 'tarnwell.messaging.botToken', label: 'tarnwell.messaging.botToken', detail: '可能包含密钥（botToken）' },
      { id: 'opencode.mcp.r.url?api_key', label: 'opencode.mcp.r.url?api_key', detail: '可能包含密钥（api_key）' },
      { id: 'opencode.mcp.l.command --api-key', label: 'opencode.mcp.l.command --api-key', detail: '可能包含密钥（--api-key）' },
      { id: 'opencode 第 4 行注释', label: 'opencode 第 4 行注释', detail: '可能包含密钥（注释）' },
    ]);
    expect(archiveDecisionFromError(new Error('Failed to create /x: Permission denied'))).toBeNull();
    expect(archiveDecisionFromError(new Error(ARCHIVE_DECISION_PREFIX))).toBeNull();
  });
});
