// The interface's only client of the Tarnwell server API: one object per
// (base URL, token, host token), each operation a fixed method, path and
// deadline. Every outside value placed in a path (workspace ids, session ids,
// names, job and item ids) is percent-encoded, and query values too.
import { segment } from '../http';
import {
  TarnwellServerError,
  tarnwellServerDownload,
  tarnwellServerProbe,
  tarnwellServerRequest,
  tarnwellServerUpload,
  type ServerRequestOptions,
} from './request';
import type * as T from './types';

export const serverDeadlines = {
  health: 3_000,
  capabilities: 6_000,
  listWorkspaces: 8_000,
  activateWorkspace: 10_000,
  deleteWorkspace: 10_000,
  deleteSession: 12_000,
  status: 6_000,
  config: 10_000,
  relaywick: 10_000,
  workspaceExport: 30_000,
  workspaceImport: 30_000,
  shareBundle: 20_000,
  binary: 60_000,
} as const;

type QueryValue = string | number | boolean | null | undefined;

/** "?a=1&b=2" from the defined values, each percent-encoded; empty when none. */
export function queryString(values: Record<string, QueryValue>): string {
  const pairs = Object.entries(values)
    .filter(([, value]) => value !== undefined && value !== null)
    .map(([key, value]) => `${encodeURIComponent(key)}=${encodeURIComponent(String(value))}`);
  return pairs.length ? `?${pairs.join('&')}` : '';
}

const nonBlank = (value: unknown): string | undefined => (typeof value === 'string' && value.trim() ? value.trim() : undefined);
const bool = (value: unknown): boolean | undefined => (typeof value === 'boolean' ? value : undefined);
const list = (value: unknown): unknown[] | undefined => (Array.isArray(value) && value.length > 0 ? value : undefined);
const present = (value: unknown): unknown => (value === undefined || value === null || value === '' ? undefined : value);

/** A body without its undefined keys (JSON drops them anyway; tests compare objects). */
function compact(body: Record<string, unknown>): Record<string, unknown> {
  return Object.fromEntries(Object.entries(body).filter(([, value]) => value !== undefined));
}

const clampInt = (value: number, low: number, high: number) => Math.min(high, Math.max(low, Math.floor(value)));

export interface ServerClientInput {
  baseUrl: string;
  token?: string | null;
  hostToken?: string | null;
}

export type TarnwellServerClient = ReturnType<typeof createTarnwellServerClient>;

export function createTarnwellServerClient({ baseUrl: rawBase, token, hostToken }: ServerClientInput) {
  const baseUrl = rawBase.replace(/\/+$/, '');
  const auth = { token, hostToken };
  const json = <R = unknown>(method: string, path: string, extra: Omit<ServerRequestOptions, 'method' | 'token' | 'hostToken'> = {}) =>
    tarnwellServerRequest<R>(baseUrl, path, { method, ...auth, ...extra });
  const probe = (path: string) => tarnwellServerProbe(baseUrl, path, { ...auth });
  const ws = (id: string) => `/workspace/${segment(id)}`;
  const get = <R = unknown>(path: string, timeoutMs?: number) => json<R>('GET', path, { timeoutMs });
  const post = <R = unknown>(path: string, body?: unknown, timeoutMs?: number) => json<R>('POST', path, { body, timeoutMs });
  const patch = <R = unknown>(path: string, body?: unknown) => json<R>('PATCH', path, { body });
  const del = <R = unknown>(path: string, timeoutMs?: number) => json<R>('DELETE', path, { timeoutMs });
  const relay = (w: string, rest: string) => `${ws(w)}/relaywick/${rest}`;
  const identities = (w: string, channel: string, id?: string) =>
    relay(w, `identities/${channel}`) + (id === undefined ? '' : `/${segment(id)}`);
  const job = (w: string, id: string) => `${ws(w)}/scheduler/jobs/${segment(id)}`;

  const client = {
    baseUrl,
    token: token ?? undefined,

    health: () => get<T.HealthAnswer>('/health', serverDeadlines.health),
    runtimeVersions: () => get('/runtime/versions', serverDeadlines.capabilities),
    status: () => get('/status', serverDeadlines.status),
    capabilities: () => get('/capabilities', serverDeadlines.capabilities),

    relaywickHealth: () => probe('/relaywick/health'),
    getRelaywickHealth: (w: string) => probe(relay(w, 'health')),
    relaywickBindings: (filter: T.BindingFilter = {}) =>
      probe(`/relaywick/bindings${queryString({ channel: nonBlank(filter.channel), identityId: nonBlank(filter.identityId) })}`),
    relaywickTelegramIdentities: () => probe('/relaywick/identities/telegram'),
    relaywickSlackIdentities: () => probe('/relaywick/identities/slack'),
    relaywickWechatIdentities: () => probe('/relaywick/identities/wechat'),

    listWorkspaces: () => get<T.WorkspaceListAnswer>('/workspaces', serverDeadlines.listWorkspaces),
    createLocalWorkspace: (body: Record<string, unknown>) => post('/workspaces/local', body, serverDeadlines.activateWorkspace),
    updateWorkspaceDisplayName: (w: string, displayName: string | null) =>
      json('PATCH', `/workspaces/${segment(w)}/display-name`, { body: { displayName } }),
    activateWorkspace: (w: string) => post(`/workspaces/${segment(w)}/activate`, undefined, serverDeadlines.activateWorkspace),
    deleteWorkspace: (w: string) => del(`/workspaces/${segment(w)}`, serverDeadlines.deleteWorkspace),
    deleteSession: (w: string, sessionId: string) => del(`${ws(w)}/sessions/${segment(sessionId)}`, serverDeadlines.deleteSession),
    exportWorkspace: (
      w: string,
      { sensitiveMode, includeFiles = [], includeValues = [] }: { sensitiveMode?: T.SensitiveMode; includeFiles?: readonly string[]; includeValues?: readonly string[] } = {},
    ) => {
      // Files the secret-file rule holds back, and single redacted values (by the tokens an export gave
      // them), travel only when named one by one.
      const include = [
        ...includeFiles.map((path) => `&include=${encodeURIComponent(path)}`),
        ...includeValues.map((token) => `&includeValue=${encodeURIComponent(token)}`),
      ].join('');
      const query = queryString({ sensitive: sensitiveMode });
      return get<T.WorkspaceExport>(`${ws(w)}/export${query || (include ? '?' : '')}${query ? include : include.slice(1)}`, serverDeadlines.workspaceExport);
    },
    importWorkspace: (w: string, payload: Record<string, unknown>) => post(`${ws(w)}/import`, payload, serverDeadlines.workspaceImport),
    materializeBlueprintSessions: (w: string) => post(`${ws(w)}/blueprint/sessions/materialize`, undefined, serverDeadlines.workspaceImport),
    publishBundle: (
      payload: unknown,
      bundleType: string,
      {
        name,
        timeoutMs,
        includeFiles,
        includeValues,
        sensitiveMode,
      }: { name?: string; timeoutMs?: number; includeFiles?: readonly string[]; includeValues?: readonly string[]; sensitiveMode?: T.SensitiveMode } = {},
    ) =>
      // Without "include" the server replaces the configuration's secret values before the bundle leaves.
      post<T.PublishAnswer>(
        '/share/bundles/publish',
        {
          payload,
          bundleType,
          name,
          timeoutMs,
          ...(includeFiles?.length ? { includeFiles } : {}),
          ...(includeValues?.length ? { includeValues } : {}),
          ...(sensitiveMode ? { sensitive: sensitiveMode } : {}),
        },
        timeoutMs ?? serverDeadlines.shareBundle,
      ),
    fetchBundle: (bundleUrl: string, { timeoutMs }: { timeoutMs?: number } = {}) =>
      post('/share/bundles/fetch', { bundleUrl, timeoutMs }, timeoutMs ?? serverDeadlines.shareBundle),

    getConfig: (w: string) => get<T.WorkspaceServerConfig>(`${ws(w)}/config`, serverDeadlines.config),
    setRelaywickTelegramToken: (w: string, value: string) => post(relay(w, 'telegram-token'), { token: value }, serverDeadlines.relaywick),
    setRelaywickSlackTokens: (w: string, botToken: string, appToken: string) =>
      post(relay(w, 'slack-tokens'), { botToken, appToken }, serverDeadlines.relaywick),
    getRelaywickTelegram: (w: string) => get(relay(w, 'telegram')),
    getRelaywickTelegramIdentities: (w: string) => get<T.ItemsAnswer>(identities(w, 'telegram')),
    upsertRelaywickTelegramIdentity: (w: string, identity: T.TelegramIdentityInput) =>
      post(
        identities(w, 'telegram'),
        compact({
          token: identity.token,
          id: nonBlank(identity.id),
          pairingCode: nonBlank(identity.pairingCode),
          enabled: bool(identity.enabled),
          access: identity.access,
        }),
      ),
    deleteRelaywickTelegramIdentity: (w: string, id: string) => del(identities(w, 'telegram', id)),
    getRelaywickSlackIdentities: (w: string) => get<T.ItemsAnswer>(identities(w, 'slack')),
    upsertRelaywickSlackIdentity: (w: string, identity: T.SlackIdentityInput) =>
      post(
        identities(w, 'slack'),
        compact({ botToken: identity.botToken, appToken: identity.appToken, id: nonBlank(identity.id), enabled: bool(identity.enabled) }),
      ),
    deleteRelaywickSlackIdentity: (w: string, id: string) => del(identities(w, 'slack', id)),
    getRelaywickFeishuIdentities: (w: string) => get<T.ItemsAnswer>(identities(w, 'feishu')),
    getRelaywickFeishuDebug: (w: string) => get(relay(w, 'debug/feishu')),
    setRelaywickFeishuIdentityEnabled: (w: string, id: string, enabled: boolean) =>
      patch(`${identities(w, 'feishu', id)}/enabled`, { enabled }),
    upsertRelaywickFeishuIdentity: (w: string, identity: T.FeishuIdentityInput) =>
      post(
        identities(w, 'feishu'),
        compact({
          id: nonBlank(identity.id),
          appId: nonBlank(identity.appId),
          appSecret: nonBlank(identity.appSecret),
          domain: nonBlank(identity.domain),
          enabled: bool(identity.enabled),
          requireMention: bool(identity.requireMention),
          dmPolicy: present(identity.dmPolicy),
          groupPolicy: present(identity.groupPolicy),
          allowFrom: list(identity.allowFrom),
          groupAllowFrom: list(identity.groupAllowFrom),
        }),
      ),
    deleteRelaywickFeishuIdentity: (w: string, id: string) => del(identities(w, 'feishu', id)),
    getRelaywickWechatIdentities: (w: string) => get<T.ItemsAnswer>(identities(w, 'wechat')),
    upsertRelaywickWechatIdentity: (w: string, identity: T.WechatIdentityInput) =>
      post(
        identities(w, 'wechat'),
        compact({
          id: nonBlank(identity.id),
          token: nonBlank(identity.token),
          accountId: nonBlank(identity.accountId),
          userId: nonBlank(identity.userId),
          baseUrl: nonBlank(identity.baseUrl),
          cdnBaseUrl: nonBlank(identity.cdnBaseUrl),
          enabled: bool(identity.enabled),
        }),
      ),
    startRelaywickWechatLogin: (w: string, { id, force }: { id?: string; force?: boolean } = {}) =>
      post(`${identities(w, 'wechat')}/login/start`, compact({ id: nonBlank(id), force: force === true ? true : undefined })),
    waitRelaywickWechatLogin: (w: string, { id, sessionKey, timeoutMs }: { id?: string; sessionKey?: string; timeoutMs?: number } = {}) =>
      post(
        `${identities(w, 'wechat')}/login/wait`,
        compact({ id: nonBlank(id), sessionKey, timeoutMs: typeof timeoutMs === 'number' ? timeoutMs : undefined }),
        Math.max(10_000, (typeof timeoutMs === 'number' ? timeoutMs : 15_000) + 5_000),
      ),
    deleteRelaywickWechatIdentity: (w: string, id: string) => del(identities(w, 'wechat', id)),
    getRelaywickDingTalkIdentities: (w: string) => get<T.ItemsAnswer>(identities(w, 'dingtalk')),
    upsertRelaywickDingTalkIdentity: (w: string, identity: T.DingTalkIdentityInput) =>
      post(
        identities(w, 'dingtalk'),
        compact({
          clientId: identity.clientId,
          // A blank secret is left out, so the stored one stays.
          clientSecret: nonBlank(identity.clientSecret),
          id: nonBlank(identity.id),
          cardTemplateId: nonBlank(identity.cardTemplateId),
          cardTemplateKey: nonBlank(identity.cardTemplateKey),
          robotCode: nonBlank(identity.robotCode),
          enabled: bool(identity.enabled),
          requireMention: bool(identity.requireMention),
          dmPolicy: present(identity.dmPolicy),
          groupPolicy: present(identity.groupPolicy),
          messageType: present(identity.messageType),
          keepAlive: present(identity.keepAlive),
          allowFrom: list(identity.allowFrom),
          groupAllowFrom: list(identity.groupAllowFrom),
          cardDegradeMs: typeof identity.cardDegradeMs === 'number' ? identity.cardDegradeMs : undefined,
          ackReaction: identity.ackReaction,
        }),
      ),
    deleteRelaywickDingTalkIdentity: (w: string, id: string) => del(identities(w, 'dingtalk', id)),
    getRelaywickBindings: (w: string, filter: T.BindingFilter = {}) =>
      get<T.ItemsAnswer>(relay(w, 'bindings') + queryString({ channel: nonBlank(filter.channel), identityId: nonBlank(filter.identityId) })),
    setRelaywickBinding: (w: string, binding: T.BindingInput) =>
      post(
        relay(w, 'bindings'),
        compact({ channel: binding.channel, peerId: binding.peerId, identityId: nonBlank(binding.identityId), directory: nonBlank(binding.directory) }),
      ),
    sendRelaywickMessage: async (w: string, message: T.RelayMessageInput) => {
      const body = compact({
        channel: message.channel,
        text: message.text,
        identityId: nonBlank(message.identityId),
        directory: nonBlank(message.directory),
        peerId: nonBlank(message.peerId),
        autoBind: message.autoBind === true ? true : undefined,
      });
      try {
        return await post(relay(w, 'send'), body, serverDeadlines.relaywick);
      } catch (error) {
        if (!(error instanceof TarnwellServerError) || error.status !== 404) throw error;
        // Older hosts answer the router on the worker's own prefix.
        const scoped = baseUrl.endsWith(`/w/${segment(w)}`) || baseUrl.endsWith(`/w/${w}`);
        return post(scoped ? '/relaywick/send' : `/w/${segment(w)}/relaywick/send`, body, serverDeadlines.relaywick);
      }
    },
    setRelaywickTelegramEnabled: (w: string, enabled: boolean, { clearToken = false }: { clearToken?: boolean } = {}) =>
      post(relay(w, 'telegram-enabled'), { enabled, clearToken }),

    patchConfig: (w: string, body: Record<string, unknown>) => patch(`${ws(w)}/config`, body),
    readOpencodeConfigFile: (w: string, scope: T.ConfigScope = 'project', file?: string | null) =>
      get<T.OpencodeConfigFileAnswer>(`${ws(w)}/opencode-config${queryString({ scope, file })}`),
    writeOpencodeConfigFile: (w: string, scope: T.ConfigScope, content: string, file?: string | null) =>
      post(`${ws(w)}/opencode-config`, file ? { scope, content, file } : { scope, content }),
    deleteOpencodeConfigFile: (w: string, scope: T.ConfigScope = 'project') => del(`${ws(w)}/opencode-config${queryString({ scope })}`),
    readGovernanceState: (w: string) => get(`${ws(w)}/governance-state`),
    writeGovernanceState: (w: string, state: unknown) => post(`${ws(w)}/governance-state`, { state }),
    listReloadEvents: (w: string, { since }: { since?: number } = {}) =>
      get(`${ws(w)}/events${queryString({ since: typeof since === 'number' ? since : undefined })}`),
    reloadEngine: (w: string) => post(`${ws(w)}/engine/reload`),
    listPlugins: (w: string, { includeGlobal }: { includeGlobal?: boolean } = {}) =>
      get<T.PluginsAnswer>(`${ws(w)}/plugins${queryString({ includeGlobal: includeGlobal ? 'true' : undefined })}`),
    addPlugin: (w: string, spec: string) => post(`${ws(w)}/plugins`, { spec }),
    removePlugin: (w: string, name: string) => del(`${ws(w)}/plugins/${segment(name)}`),
    syncGovernancePlugins: (w: string) => post(`${ws(w)}/plugins/governance-sync`),
    listSkills: (w: string, { includeGlobal }: { includeGlobal?: boolean } = {}) =>
      get<T.ItemsAnswer>(`${ws(w)}/skills${queryString({ includeGlobal: includeGlobal ? 'true' : undefined })}`),
    listAgents: (w: string) => get<T.ItemsAnswer>(`${ws(w)}/agents`),
    getSkill: (w: string, name: string, { includeGlobal, scope }: { includeGlobal?: boolean; scope?: string } = {}) =>
      get(`${ws(w)}/skills/${segment(name)}${queryString({ includeGlobal: includeGlobal ? 'true' : undefined, scope: scope || undefined })}`),
    upsertSkill: (w: string, skill: Record<string, unknown>) => post(`${ws(w)}/skills`, skill),
    upsertSkillBundle: (w: string, bundle: T.SkillBundleInput) => post(`${ws(w)}/skills`, bundle),
    upsertAgent: (w: string, agent: Record<string, unknown>) => post(`${ws(w)}/agents`, agent),
    deleteSkill: (w: string, name: string, scope: string = 'project') => del(`${ws(w)}/skills/${segment(name)}${queryString({ scope })}`),
    deleteAgent: (w: string, name: string, directory?: string | null, fileName?: string | null) =>
      del(`${ws(w)}/agents/${segment(name)}${queryString({ directory: nonBlank(directory), fileName: nonBlank(fileName) })}`),
    listMcp: (w: string) => get<T.McpListAnswer>(`${ws(w)}/mcp`),
    addMcp: (w: string, entry: Record<string, unknown>) => post(`${ws(w)}/mcp`, entry),
    removeMcp: (w: string, name: string) => del(`${ws(w)}/mcp/${segment(name)}`),
    logoutMcpAuth: (w: string, name: string) => del(`${ws(w)}/mcp/${segment(name)}/auth`),
    listCommands: (w: string, scope: 'workspace' | 'global' = 'workspace') => get<T.ItemsAnswer>(`${ws(w)}/commands${queryString({ scope })}`),
    listAudit: (w: string, limit = 50) => get<T.ItemsAnswer>(`${ws(w)}/audit${queryString({ limit })}`),
    upsertCommand: (w: string, command: Record<string, unknown>) => post(`${ws(w)}/commands`, command),
    deleteCommand: (w: string, name: string) => del(`${ws(w)}/commands/${segment(name)}`),
    listScheduledJobs: (w: string) => get<T.ItemsAnswer>(`${ws(w)}/scheduler/jobs`),
    getSchedulerStatus: (w: string) => get(`${ws(w)}/scheduler/status`),
    getScheduledJobLogs: (w: string, jobId: string, lines = 200) =>
      get(`${job(w, jobId)}/logs${queryString({ lines: clampInt(lines, 1, 500) })}`),
    createScheduledJob: (w: string, body: Record<string, unknown>) => post(`${ws(w)}/scheduler/jobs`, body),
    updateScheduledJob: (w: string, jobId: string, body: Record<string, unknown>) => patch(job(w, jobId), body),
    deleteScheduledJob: (w: string, jobId: string) => del(job(w, jobId)),
    runScheduledJob: (w: string, jobId: string) => post(`${job(w, jobId)}/run`),
    listScheduledJobRuns: (w: string, jobId: string, limit = 50, offset = 0) =>
      get<T.JobRunsAnswer>(
        `${job(w, jobId)}/runs${queryString({ limit: clampInt(limit, 1, 100), offset: Math.max(0, Math.floor(offset)) })}`,
      ),
    uploadInbox: async (w: string, file: Blob & { name?: string }, { path }: { path?: string } = {}) => {
      if (!w?.trim()) throw new Error('workspaceId is required');
      if (!file) throw new Error('file is required');
      const form = new FormData();
      form.append('file', file, file.name);
      if (nonBlank(path)) form.append('path', path!.trim());
      const answer = await tarnwellServerUpload(baseUrl, `${ws(w)}/inbox`, form, { ...auth, timeoutMs: serverDeadlines.binary });
      let parsed: Record<string, unknown> | null = null;
      try {
        const value = JSON.parse(answer.text) as unknown;
        if (value && typeof value === 'object') parsed = value as Record<string, unknown>;
      } catch {
        parsed = null;
      }
      if (!answer.ok) {
        const message = (typeof parsed?.message === 'string' && parsed.message) || answer.text.trim() || 'Shared folder upload failed';
        throw new TarnwellServerError(answer.status, 'request_failed', message);
      }
      const storedPath = nonBlank(parsed?.path);
      if (storedPath) {
        return {
          ok: typeof parsed?.ok === 'boolean' ? parsed.ok : true,
          path: storedPath,
          bytes: typeof parsed?.bytes === 'number' ? parsed.bytes : file.size,
        };
      }
      return { ok: true, path: nonBlank(path) ?? file.name ?? '', bytes: file.size };
    },
    listInbox: (w: string) => get<T.ItemsAnswer>(`${ws(w)}/inbox`),
    downloadInboxItem: (w: string, itemId: string) =>
      tarnwellServerDownload(baseUrl, `${ws(w)}/inbox/${segment(itemId)}`, { ...auth, timeoutMs: serverDeadlines.binary }),
    readWorkspaceFile: (w: string, path: string) => get(`${ws(w)}/files/content${queryString({ path })}`),
    writeWorkspaceFile: (w: string, body: Record<string, unknown>) => post(`${ws(w)}/files/content`, body),
    deleteWorkspaceFile: (w: string, path: string) => del(`${ws(w)}/files/content${queryString({ path })}`),
    readWorkspaceBlob: (w: string, path: string) => get(`${ws(w)}/files/blob${queryString({ path })}`),
    writeWorkspaceBlob: (w: string, body: Record<string, unknown>) => post(`${ws(w)}/files/blob`, body),
    deleteWorkspaceBlob: (w: string, path: string) => del(`${ws(w)}/files/blob${queryString({ path })}`),
    listArtifacts: (w: string) => get<T.ItemsAnswer>(`${ws(w)}/artifacts`),
    downloadArtifact: (w: string, artifactId: string) =>
      tarnwellServerDownload(baseUrl, `${ws(w)}/artifacts/${segment(artifactId)}`, { ...auth, timeoutMs: serverDeadlines.binary }),
  };
  return client;
}
