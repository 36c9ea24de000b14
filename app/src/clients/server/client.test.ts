// @vitest-environment node
// Request shapes of every Tarnwell server operation, against a loopback
// server that records exactly what arrives.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { startRecordingServer, type RecordingServer } from '@/test/recording-server';
import { createTarnwellServerClient, type TarnwellServerClient } from './client';
import { API_401_EVENT, filenameFromDisposition, TarnwellServerError } from './request';

const deadlines = vi.hoisted(() => [] as number[]);
vi.mock('../http', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../http')>();
  return {
    ...actual,
    fetchWithDeadline: (...args: Parameters<typeof actual.fetchWithDeadline>) => {
      deadlines.push(args[3]);
      return actual.fetchWithDeadline(...args);
    },
  };
});

const W = 'ws 1/ä';
const WE = 'ws%201%2F%C3%A4';
const N = 'my skill/x';
const NE = 'my%20skill%2Fx';

type Row = [name: string, call: (c: TarnwellServerClient) => Promise<unknown>, method: string, path: string, query: Record<string, string> | null, body: unknown, deadline: number];

const ws = `/workspace/${WE}`;
const relay = `${ws}/relaywick`;
const rows: Row[] = [
  ['health', (c) => c.health(), 'GET', '/health', null, undefined, 3000],
  ['runtimeVersions', (c) => c.runtimeVersions(), 'GET', '/runtime/versions', null, undefined, 6000],
  ['status', (c) => c.status(), 'GET', '/status', null, undefined, 6000],
  ['capabilities', (c) => c.capabilities(), 'GET', '/capabilities', null, undefined, 6000],
  ['relaywickHealth', (c) => c.relaywickHealth(), 'GET', '/relaywick/health', null, undefined, 10000],
  ['getRelaywickHealth', (c) => c.getRelaywickHealth(W), 'GET', `${relay}/health`, null, undefined, 10000],
  ['relaywickBindings', (c) => c.relaywickBindings({ channel: ' feishu ', identityId: '  ' }), 'GET', '/relaywick/bindings', { channel: 'feishu' }, undefined, 10000],
  ['relaywickTelegramIdentities', (c) => c.relaywickTelegramIdentities(), 'GET', '/relaywick/identities/telegram', null, undefined, 10000],
  ['relaywickSlackIdentities', (c) => c.relaywickSlackIdentities(), 'GET', '/relaywick/identities/slack', null, undefined, 10000],
  ['relaywickWechatIdentities', (c) => c.relaywickWechatIdentities(), 'GET', '/relaywick/identities/wechat', null, undefined, 10000],
  ['listWorkspaces', (c) => c.listWorkspaces(), 'GET', '/workspaces', null, undefined, 8000],
  ['createLocalWorkspace', (c) => c.createLocalWorkspace({ path: '/p' }), 'POST', '/workspaces/local', null, { path: '/p' }, 10000],
  ['updateWorkspaceDisplayName', (c) => c.updateWorkspaceDisplayName(W, 'New'), 'PATCH', `/workspaces/${WE}/display-name`, null, { displayName: 'New' }, 10000],
  ['activateWorkspace', (c) => c.activateWorkspace(W), 'POST', `/workspaces/${WE}/activate`, null, undefined, 10000],
  ['deleteWorkspace', (c) => c.deleteWorkspace(W), 'DELETE', `/workspaces/${WE}`, null, undefined, 10000],
  ['deleteSession', (c) => c.deleteSession(W, 'ses/1'), 'DELETE', `${ws}/sessions/ses%2F1`, null, undefined, 12000],
  ['exportWorkspace', (c) => c.exportWorkspace(W, { sensitiveMode: 'exclude' }), 'GET', `${ws}/export`, { sensitive: 'exclude' }, undefined, 30000],
  ['importWorkspace', (c) => c.importWorkspace(W, { mode: {} }), 'POST', `${ws}/import`, null, { mode: {} }, 30000],
  ['materializeBlueprintSessions', (c) => c.materializeBlueprintSessions(W), 'POST', `${ws}/blueprint/sessions/materialize`, null, undefined, 30000],
  ['publishBundle', (c) => c.publishBundle({ a: 1 }, 'skill', { name: 'n' }), 'POST', '/share/bundles/publish', null, { payload: { a: 1 }, bundleType: 'skill', name: 'n' }, 20000],
  ['publishBundle timeout', (c) => c.publishBundle({}, 'skill', { timeoutMs: 5000 }), 'POST', '/share/bundles/publish', null, { payload: {}, bundleType: 'skill', timeoutMs: 5000 }, 5000],
  ['fetchBundle', (c) => c.fetchBundle('https://s/b/1/data'), 'POST', '/share/bundles/fetch', null, { bundleUrl: 'https://s/b/1/data' }, 20000],
  ['getConfig', (c) => c.getConfig(W), 'GET', `${ws}/config`, null, undefined, 10000],
  ['setRelaywickTelegramToken', (c) => c.setRelaywickTelegramToken(W, 't'), 'POST', `${relay}/telegram-token`, null, { token: 't' }, 10000],
  ['setRelaywickSlackTokens', (c) => c.setRelaywickSlackTokens(W, 'b', 'a'), 'POST', `${relay}/slack-tokens`, null, { botToken: 'b', appToken: 'a' }, 10000],
  ['getRelaywickTelegram', (c) => c.getRelaywickTelegram(W), 'GET', `${relay}/telegram`, null, undefined, 10000],
  ['getRelaywickTelegramIdentities', (c) => c.getRelaywickTelegramIdentities(W), 'GET', `${relay}/identities/telegram`, null, undefined, 10000],
  [
    'upsertRelaywickTelegramIdentity',
    (c) => c.upsertRelaywickTelegramIdentity(W, { token: 't', id: ' i ', pairingCode: ' ', enabled: 'yes' as never, access: { mode: 'open' } }),
    'POST',
    `${relay}/identities/telegram`,
    null,
    { token: 't', id: 'i', access: { mode: 'open' } },
    10000,
  ],
  ['deleteRelaywickTelegramIdentity', (c) => c.deleteRelaywickTelegramIdentity(W, 'i/1'), 'DELETE', `${relay}/identities/telegram/i%2F1`, null, undefined, 10000],
  ['getRelaywickSlackIdentities', (c) => c.getRelaywickSlackIdentities(W), 'GET', `${relay}/identities/slack`, null, undefined, 10000],
  ['upsertRelaywickSlackIdentity', (c) => c.upsertRelaywickSlackIdentity(W, { botToken: 'b', appToken: 'a', id: ' ', enabled: false }), 'POST', `${relay}/identities/slack`, null, { botToken: 'b', appToken: 'a', enabled: false }, 10000],
  ['deleteRelaywickSlackIdentity', (c) => c.deleteRelaywickSlackIdentity(W, 's'), 'DELETE', `${relay}/identities/slack/s`, null, undefined, 10000],
  ['getRelaywickFeishuIdentities', (c) => c.getRelaywickFeishuIdentities(W), 'GET', `${relay}/identities/feishu`, null, undefined, 10000],
  ['getRelaywickFeishuDebug', (c) => c.getRelaywickFeishuDebug(W), 'GET', `${relay}/debug/feishu`, null, undefined, 10000],
  ['setRelaywickFeishuIdentityEnabled', (c) => c.setRelaywickFeishuIdentityEnabled(W, 'f 1', true), 'PATCH', `${relay}/identities/feishu/f%201/enabled`, null, { enabled: true }, 10000],
  [
    'upsertRelaywickFeishuIdentity',
    (c) => c.upsertRelaywickFeishuIdentity(W, { appId: ' app ', appSecret: 's', domain: ' ', requireMention: true, dmPolicy: 'open', allowFrom: [], groupAllowFrom: ['g'] }),
    'POST',
    `${relay}/identities/feishu`,
    null,
    { appId: 'app', appSecret: 's', requireMention: true, dmPolicy: 'open', groupAllowFrom: ['g'] },
    10000,
  ],
  ['deleteRelaywickFeishuIdentity', (c) => c.deleteRelaywickFeishuIdentity(W, 'f'), 'DELETE', `${relay}/identities/feishu/f`, null, undefined, 10000],
  ['getRelaywickWechatIdentities', (c) => c.getRelaywickWechatIdentities(W), 'GET', `${relay}/identities/wechat`, null, undefined, 10000],
  ['upsertRelaywickWechatIdentity', (c) => c.upsertRelaywickWechatIdentity(W, { token: ' t ', baseUrl: ' ', enabled: true }), 'POST', `${relay}/identities/wechat`, null, { token: 't', enabled: true }, 10000],
  ['startRelaywickWechatLogin', (c) => c.startRelaywickWechatLogin(W, { id: ' w ', force: 'true' as never }), 'POST', `${relay}/identities/wechat/login/start`, null, { id: 'w' }, 10000],
  ['waitRelaywickWechatLogin 30000', (c) => c.waitRelaywickWechatLogin(W, { sessionKey: 'k', timeoutMs: 30000 }), 'POST', `${relay}/identities/wechat/login/wait`, null, { sessionKey: 'k', timeoutMs: 30000 }, 35000],
  ['waitRelaywickWechatLogin default', (c) => c.waitRelaywickWechatLogin(W, { sessionKey: 'k' }), 'POST', `${relay}/identities/wechat/login/wait`, null, { sessionKey: 'k' }, 20000],
  ['waitRelaywickWechatLogin short', (c) => c.waitRelaywickWechatLogin(W, { sessionKey: 'k', timeoutMs: 1000 }), 'POST', `${relay}/identities/wechat/login/wait`, null, { sessionKey: 'k', timeoutMs: 1000 }, 10000],
  ['deleteRelaywickWechatIdentity', (c) => c.deleteRelaywickWechatIdentity(W, 'w'), 'DELETE', `${relay}/identities/wechat/w`, null, undefined, 10000],
  ['getRelaywickDingTalkIdentities', (c) => c.getRelaywickDingTalkIdentities(W), 'GET', `${relay}/identities/dingtalk`, null, undefined, 10000],
  [
    'upsertRelaywickDingTalkIdentity',
    (c) => c.upsertRelaywickDingTalkIdentity(W, { clientId: '', clientSecret: 's', robotCode: ' r ', keepAlive: false, cardDegradeMs: 1500, ackReaction: null }),
    'POST',
    `${relay}/identities/dingtalk`,
    null,
    { clientId: '', clientSecret: 's', robotCode: 'r', keepAlive: false, cardDegradeMs: 1500, ackReaction: null },
    10000,
  ],
  [
    'upsertRelaywickDingTalkIdentity without a new secret',
    (c) => c.upsertRelaywickDingTalkIdentity(W, { id: 'ding-1', clientId: 'ding-app', clientSecret: '  ', enabled: true }),
    'POST',
    `${relay}/identities/dingtalk`,
    null,
    { id: 'ding-1', clientId: 'ding-app', enabled: true },
    10000,
  ],
  ['deleteRelaywickDingTalkIdentity', (c) => c.deleteRelaywickDingTalkIdentity(W, 'd'), 'DELETE', `${relay}/identities/dingtalk/d`, null, undefined, 10000],
  ['getRelaywickBindings', (c) => c.getRelaywickBindings(W, { identityId: ' i&1 ' }), 'GET', `${relay}/bindings`, { identityId: 'i&1' }, undefined, 10000],
  ['setRelaywickBinding', (c) => c.setRelaywickBinding(W, { channel: 'feishu', peerId: 'p', directory: ' /d ' }), 'POST', `${relay}/bindings`, null, { channel: 'feishu', peerId: 'p', directory: '/d' }, 10000],
  ['sendRelaywickMessage', (c) => c.sendRelaywickMessage(W, { channel: 'feishu', text: 'hi', autoBind: true }), 'POST', `${relay}/send`, null, { channel: 'feishu', text: 'hi', autoBind: true }, 10000],
  ['setRelaywickTelegramEnabled', (c) => c.setRelaywickTelegramEnabled(W, true), 'POST', `${relay}/telegram-enabled`, null, { enabled: true, clearToken: false }, 10000],
  ['patchConfig', (c) => c.patchConfig(W, { tarnwell: {} }), 'PATCH', `${ws}/config`, null, { tarnwell: {} }, 10000],
  ['readOpencodeConfigFile', (c) => c.readOpencodeConfigFile(W), 'GET', `${ws}/opencode-config`, { scope: 'project' }, undefined, 10000],
  ['writeOpencodeConfigFile', (c) => c.writeOpencodeConfigFile(W, 'global', '{}'), 'POST', `${ws}/opencode-config`, null, { scope: 'global', content: '{}' }, 10000],
  ['deleteOpencodeConfigFile', (c) => c.deleteOpencodeConfigFile(W), 'DELETE', `${ws}/opencode-config`, { scope: 'project' }, undefined, 10000],
  ['readGovernanceState', (c) => c.readGovernanceState(W), 'GET', `${ws}/governance-state`, null, undefined, 10000],
  ['writeGovernanceState', (c) => c.writeGovernanceState(W, { x: 1 }), 'POST', `${ws}/governance-state`, null, { state: { x: 1 } }, 10000],
  ['listReloadEvents', (c) => c.listReloadEvents(W, { since: 7 }), 'GET', `${ws}/events`, { since: '7' }, undefined, 10000],
  ['reloadEngine', (c) => c.reloadEngine(W), 'POST', `${ws}/engine/reload`, null, undefined, 10000],
  ['listPlugins', (c) => c.listPlugins(W, { includeGlobal: true }), 'GET', `${ws}/plugins`, { includeGlobal: 'true' }, undefined, 10000],
  ['addPlugin', (c) => c.addPlugin(W, 'pkg@1'), 'POST', `${ws}/plugins`, null, { spec: 'pkg@1' }, 10000],
  ['removePlugin', (c) => c.removePlugin(W, '@scope/pkg'), 'DELETE', `${ws}/plugins/%40scope%2Fpkg`, null, undefined, 10000],
  ['syncGovernancePlugins', (c) => c.syncGovernancePlugins(W), 'POST', `${ws}/plugins/governance-sync`, null, undefined, 10000],
  ['listSkills', (c) => c.listSkills(W), 'GET', `${ws}/skills`, null, undefined, 10000],
  ['listAgents', (c) => c.listAgents(W), 'GET', `${ws}/agents`, null, undefined, 10000],
  ['getSkill', (c) => c.getSkill(W, N, { includeGlobal: true, scope: 'global' }), 'GET', `${ws}/skills/${NE}`, { includeGlobal: 'true', scope: 'global' }, undefined, 10000],
  ['upsertSkill', (c) => c.upsertSkill(W, { name: 'a' }), 'POST', `${ws}/skills`, null, { name: 'a' }, 10000],
  ['upsertSkillBundle', (c) => c.upsertSkillBundle(W, { name: 'a', files: [{ path: 'SKILL.md', content: 'x' }], replace: true }), 'POST', `${ws}/skills`, null, { name: 'a', files: [{ path: 'SKILL.md', content: 'x' }], replace: true }, 10000],
  ['upsertAgent', (c) => c.upsertAgent(W, { name: 'a' }), 'POST', `${ws}/agents`, null, { name: 'a' }, 10000],
  ['deleteSkill', (c) => c.deleteSkill(W, N), 'DELETE', `${ws}/skills/${NE}`, { scope: 'project' }, undefined, 10000],
  ['deleteAgent', (c) => c.deleteAgent(W, N, ' /d ', ' '), 'DELETE', `${ws}/agents/${NE}`, { directory: '/d' }, undefined, 10000],
  ['listMcp', (c) => c.listMcp(W), 'GET', `${ws}/mcp`, null, undefined, 10000],
  ['addMcp', (c) => c.addMcp(W, { name: 'm' }), 'POST', `${ws}/mcp`, null, { name: 'm' }, 10000],
  ['removeMcp', (c) => c.removeMcp(W, N), 'DELETE', `${ws}/mcp/${NE}`, null, undefined, 10000],
  ['logoutMcpAuth', (c) => c.logoutMcpAuth(W, N), 'DELETE', `${ws}/mcp/${NE}/auth`, null, undefined, 10000],
  ['listCommands', (c) => c.listCommands(W), 'GET', `${ws}/commands`, { scope: 'workspace' }, undefined, 10000],
  ['listAudit', (c) => c.listAudit(W), 'GET', `${ws}/audit`, { limit: '50' }, undefined, 10000],
  ['upsertCommand', (c) => c.upsertCommand(W, { name: 'c' }), 'POST', `${ws}/commands`, null, { name: 'c' }, 10000],
  ['deleteCommand', (c) => c.deleteCommand(W, N), 'DELETE', `${ws}/commands/${NE}`, null, undefined, 10000],
  ['listScheduledJobs', (c) => c.listScheduledJobs(W), 'GET', `${ws}/scheduler/jobs`, null, undefined, 10000],
  ['getSchedulerStatus', (c) => c.getSchedulerStatus(W), 'GET', `${ws}/scheduler/status`, null, undefined, 10000],
  ['getScheduledJobLogs 0', (c) => c.getScheduledJobLogs(W, 'j/1', 0), 'GET', `${ws}/scheduler/jobs/j%2F1/logs`, { lines: '1' }, undefined, 10000],
  ['getScheduledJobLogs 9999', (c) => c.getScheduledJobLogs(W, 'j', 9999), 'GET', `${ws}/scheduler/jobs/j/logs`, { lines: '500' }, undefined, 10000],
  ['getScheduledJobLogs 12.7', (c) => c.getScheduledJobLogs(W, 'j', 12.7), 'GET', `${ws}/scheduler/jobs/j/logs`, { lines: '12' }, undefined, 10000],
  ['createScheduledJob', (c) => c.createScheduledJob(W, { name: 'j' }), 'POST', `${ws}/scheduler/jobs`, null, { name: 'j' }, 10000],
  ['updateScheduledJob', (c) => c.updateScheduledJob(W, 'j', { enabled: false }), 'PATCH', `${ws}/scheduler/jobs/j`, null, { enabled: false }, 10000],
  ['deleteScheduledJob', (c) => c.deleteScheduledJob(W, 'j'), 'DELETE', `${ws}/scheduler/jobs/j`, null, undefined, 10000],
  ['runScheduledJob', (c) => c.runScheduledJob(W, 'j'), 'POST', `${ws}/scheduler/jobs/j/run`, null, undefined, 10000],
  ['listScheduledJobRuns', (c) => c.listScheduledJobRuns(W, 'j', 500, -5), 'GET', `${ws}/scheduler/jobs/j/runs`, { limit: '100', offset: '0' }, undefined, 10000],
  ['listInbox', (c) => c.listInbox(W), 'GET', `${ws}/inbox`, null, undefined, 10000],
  ['downloadInboxItem', (c) => c.downloadInboxItem(W, 'a b.txt'), 'GET', `${ws}/inbox/a%20b.txt`, null, undefined, 60000],
  ['readWorkspaceFile', (c) => c.readWorkspaceFile(W, 'docs/a b.md'), 'GET', `${ws}/files/content`, { path: 'docs/a b.md' }, undefined, 10000],
  ['writeWorkspaceFile', (c) => c.writeWorkspaceFile(W, { path: 'a', content: 'b' }), 'POST', `${ws}/files/content`, null, { path: 'a', content: 'b' }, 10000],
  ['deleteWorkspaceFile', (c) => c.deleteWorkspaceFile(W, 'a&b'), 'DELETE', `${ws}/files/content`, { path: 'a&b' }, undefined, 10000],
  ['readWorkspaceBlob', (c) => c.readWorkspaceBlob(W, 'img.png'), 'GET', `${ws}/files/blob`, { path: 'img.png' }, undefined, 10000],
  ['writeWorkspaceBlob', (c) => c.writeWorkspaceBlob(W, { path: 'a', base64: 'AA==' }), 'POST', `${ws}/files/blob`, null, { path: 'a', base64: 'AA==' }, 10000],
  ['deleteWorkspaceBlob', (c) => c.deleteWorkspaceBlob(W, 'img.png'), 'DELETE', `${ws}/files/blob`, { path: 'img.png' }, undefined, 10000],
  ['listArtifacts', (c) => c.listArtifacts(W), 'GET', `${ws}/artifacts`, null, undefined, 10000],
  ['downloadArtifact', (c) => c.downloadArtifact(W, 'out/1'), 'GET', `${ws}/artifacts/out%2F1`, null, undefined, 60000],
];

let server: RecordingServer;
let client: TarnwellServerClient;

beforeAll(async () => {
  server = await startRecordingServer();
  client = createTarnwellServerClient({ baseUrl: `${server.url}//`, token: 'client-token', hostToken: 'host-token' });
});
afterAll(() => server.stop());
beforeEach(() => {
  deadlines.length = 0;
  server.setHandler(() => ({ json: { ok: true, items: [] } }));
});

describe('Tarnwell server operations', () => {
  it.each(rows)('%s', async (_name, call, method, path, query, body, deadline) => {
    await call(client);
    const request = server.last();
    expect(request.method).toBe(method);
    expect(request.rawPath).toBe(path);
    if (query) expect(request.query).toEqual(query);
    else expect(request.rawQuery).toBe('');
    expect(request.body).toEqual(body);
    expect(deadlines).toEqual([deadline]);
    expect(request.headers.authorization).toBe('Bearer client-token');
    expect(request.headers['x-tarnwell-host-token']).toBe('host-token');
  });

  it('trims trailing slashes of the base URL once and sends no auth headers without tokens', async () => {
    const bare = createTarnwellServerClient({ baseUrl: `${server.url}/w/x///` });
    expect(bare.baseUrl).toBe(`${server.url}/w/x`);
    await bare.health();
    expect(server.last().rawPath).toBe('/w/x/health');
    expect(server.last().headers.authorization).toBeUndefined();
    expect(server.last().headers['x-tarnwell-host-token']).toBeUndefined();
    expect(server.last().headers['content-type']).toBe('application/json');
  });

  it('uploads the inbox as a multipart form under the binary deadline', async () => {
    server.setHandler(() => ({ json: { ok: true, path: ' inbox/a.txt ', bytes: 3 } }));
    const file = new File(['abc'], 'a.txt', { type: 'text/plain' });
    await expect(client.uploadInbox(W, file, { path: ' docs/a.txt ' })).resolves.toEqual({ ok: true, path: 'inbox/a.txt', bytes: 3 });
    const request = server.last();
    expect([request.method, request.rawPath]).toEqual(['POST', `${ws}/inbox`]);
    expect(request.headers['content-type']).toMatch(/^multipart\/form-data; boundary=/);
    expect(request.bodyText).toContain('name="file"; filename="a.txt"');
    expect(request.bodyText).toContain('name="path"\r\n\r\ndocs/a.txt');
    expect(deadlines).toEqual([60000]);
  });

  it.each([
    ['answer without a path', { status: 200, text: 'stored' }, { ok: true, path: 'a.txt', bytes: 3 }],
    ['JSON failure message', { status: 413, json: { message: 'Too big' } }, 'Too big'],
    ['plain failure text', { status: 500, text: '  disk full ' }, 'disk full'],
    ['empty failure', { status: 502, text: '' }, 'Shared folder upload failed'],
  ])('inbox upload: %s', async (_label, reply, expected) => {
    server.setHandler(() => reply);
    const run = client.uploadInbox(W, new File(['abc'], 'a.txt'));
    if (typeof expected === 'string') await expect(run).rejects.toMatchObject({ message: expected, status: reply.status, code: 'request_failed' });
    else await expect(run).resolves.toEqual(expected);
  });

  it('refuses an inbox upload without workspace or file before sending', async () => {
    const before = server.requests.length;
    await expect(client.uploadInbox('  ', new File(['x'], 'x'))).rejects.toThrow('workspaceId is required');
    await expect(client.uploadInbox(W, undefined as never)).rejects.toThrow('file is required');
    expect(server.requests.length).toBe(before);
  });

  it('retries a 404 message send on the worker prefix', async () => {
    server.setHandler((request) =>
      request.rawPath === `/w/${WE}/relaywick/send` ? { json: { ok: true } } : { status: 404, json: { code: 'not_found', message: 'nope' } },
    );
    await expect(client.sendRelaywickMessage(W, { channel: 'feishu', text: 'hi' })).resolves.toEqual({ ok: true });
    expect(server.requests.slice(-2).map((r) => r.rawPath)).toEqual([`${relay}/send`, `/w/${WE}/relaywick/send`]);
    expect(server.last().body).toEqual({ channel: 'feishu', text: 'hi' });

    const scoped = createTarnwellServerClient({ baseUrl: `${server.url}/w/${WE}`, token: 't' });
    await scoped.sendRelaywickMessage(W, { channel: 'feishu', text: 'hi' });
    expect(server.requests.slice(-2).map((r) => r.rawPath)).toEqual([`/w/${WE}${relay}/send`, `/w/${WE}/relaywick/send`]);

    server.setHandler(() => ({ status: 500, json: { message: 'broken' } }));
    const before = server.requests.length;
    await expect(client.sendRelaywickMessage(W, { channel: 'feishu', text: 'hi' })).rejects.toMatchObject({ status: 500 });
    expect(server.requests.length).toBe(before + 1);
  });
});

describe('answers and errors', () => {
  const events: Event[] = [];
  const target = new EventTarget();
  beforeAll(() => {
    vi.stubGlobal('window', target);
    target.addEventListener(API_401_EVENT, (event) => events.push(event));
  });
  afterAll(() => vi.unstubAllGlobals());
  beforeEach(() => {
    events.length = 0;
  });

  it('gives null for 204 and for an empty body', async () => {
    server.setHandler(() => ({ status: 204 }));
    await expect(client.deleteSkill(W, 'a')).resolves.toBeNull();
    server.setHandler(() => ({ status: 200, text: '' }));
    await expect(client.getConfig(W)).resolves.toBeNull();
  });

  it('raises the expired sign-in event on a 401 JSON answer, and only there', async () => {
    server.setHandler(() => ({ status: 401, json: { code: 'unauthorized', message: 'Token expired', details: { hint: 1 } } }));
    const error = await client.getConfig(W).catch((caught: unknown) => caught);
    expect(error).toBeInstanceOf(TarnwellServerError);
    expect(error).toMatchObject({ status: 401, code: 'unauthorized', message: 'Token expired', details: { hint: 1 } });
    expect(events).toHaveLength(1);

    await expect(client.getRelaywickHealth(W)).resolves.toEqual({ ok: false, status: 401, json: { code: 'unauthorized', message: 'Token expired', details: { hint: 1 } } });
    await expect(client.downloadArtifact(W, 'a')).rejects.toMatchObject({ status: 401 });
    expect(events).toHaveLength(1);
  });

  it.each([
    ['HTML error page', { status: 502, text: '<html>Bad gateway</html>' }, 502],
    ['empty 500', { status: 500, text: '' }, 500],
    ['401 in plain text', { status: 401, text: 'Unauthorized' }, 401],
  ])('a failure whose body is not JSON still fails with its status: %s', async (_label, reply, status) => {
    server.setHandler(() => reply);
    const error = await client.listSkills(W).catch((caught: unknown) => caught);
    expect(error).toBeInstanceOf(TarnwellServerError);
    expect(error).toMatchObject({ status, code: 'request_failed' });
    expect((error as Error).message).not.toBe('');
    expect(events).toHaveLength(status === 401 ? 1 : 0);
  });

  it('fails on a success answer that is not JSON', async () => {
    server.setHandler(() => ({ status: 200, text: 'not json' }));
    await expect(client.status()).rejects.toThrow(SyntaxError);
  });

  it('downloads bytes with the type and the UTF-8 file name', async () => {
    server.setHandler(() => ({
      text: 'hello',
      headers: { 'Content-Type': 'text/plain', 'Content-Disposition': `attachment; filename="plain.txt"; filename*=UTF-8''%E6%8A%A5%E5%91%8A.txt` },
    }));
    const result = await client.downloadInboxItem(W, 'x');
    expect(new TextDecoder().decode(result.data)).toBe('hello');
    expect(result.contentType).toBe('text/plain');
    expect(result.filename).toBe('报告.txt');
  });

  it.each([
    ['attachment; filename="a b.txt"', 'a b.txt'],
    ['attachment; filename=plain.txt', 'plain.txt'],
    ["attachment; filename*=UTF-8''%C3%A4.txt", 'ä.txt'],
    ['inline', null],
    [null, null],
  ])('file name of %s', (header, expected) => {
    expect(filenameFromDisposition(header)).toBe(expected);
  });

  it('times out with "Request timed out." at the deadline', async () => {
    server.setHandler(() => ({ hang: true }));
    const { tarnwellServerRequest } = await import('./request');
    await expect(tarnwellServerRequest(server.url, '/slow', { timeoutMs: 50 })).rejects.toThrow('Request timed out.');
  });
});
