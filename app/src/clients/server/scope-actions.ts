// One-line actions on the server-side workspace of a scope, so screens never
// handle workspace ids or tokens themselves.
import type { ServerScope } from './scope';
import { serverClientFor } from './scope';
import type * as T from './types';

const on = (scope: ServerScope) => ({ client: serverClientFor(scope) });

export const scopeCreateScheduledJob = (scope: ServerScope, job: Record<string, unknown>) => on(scope).client.createScheduledJob(scope.workspaceId, job);
export const scopeUpdateScheduledJob = (scope: ServerScope, jobId: string, patch: Record<string, unknown>) =>
  on(scope).client.updateScheduledJob(scope.workspaceId, jobId, patch);
export const scopeDeleteScheduledJob = (scope: ServerScope, jobId: string) => on(scope).client.deleteScheduledJob(scope.workspaceId, jobId);
export const scopeRunScheduledJob = (scope: ServerScope, jobId: string) => on(scope).client.runScheduledJob(scope.workspaceId, jobId);
export const setMessagingEnabled = (scope: ServerScope, enabled: boolean) =>
  on(scope).client.patchConfig(scope.workspaceId, { tarnwell: { messaging: { enabled } } });
export const scopeGetSkill = (scope: ServerScope, name: string, skillScope?: string) =>
  on(scope).client.getSkill(scope.workspaceId, name, { includeGlobal: true, scope: skillScope });
export const scopeUpsertSkill = (scope: ServerScope, skill: Record<string, unknown>) => on(scope).client.upsertSkill(scope.workspaceId, skill);
export const scopeDeleteSkill = (scope: ServerScope, name: string, skillScope = 'project') =>
  on(scope).client.deleteSkill(scope.workspaceId, name, skillScope);
export const scopeUpsertFeishuIdentity = (scope: ServerScope, identity: T.FeishuIdentityInput) =>
  on(scope).client.upsertRelaywickFeishuIdentity(scope.workspaceId, identity);
export const scopeDeleteFeishuIdentity = (scope: ServerScope, id: string) => on(scope).client.deleteRelaywickFeishuIdentity(scope.workspaceId, id);
export const scopeUpsertDingTalkIdentity = (scope: ServerScope, identity: T.DingTalkIdentityInput) =>
  on(scope).client.upsertRelaywickDingTalkIdentity(scope.workspaceId, identity);
export const scopeDeleteDingTalkIdentity = (scope: ServerScope, id: string) => on(scope).client.deleteRelaywickDingTalkIdentity(scope.workspaceId, id);
export const scopeStartWechatLogin = (scope: ServerScope, options: { id?: string; force?: boolean } = {}) =>
  on(scope).client.startRelaywickWechatLogin(scope.workspaceId, options);
export const scopeWaitWechatLogin = (scope: ServerScope, options: { id?: string; sessionKey?: string; timeoutMs?: number } = {}) =>
  on(scope).client.waitRelaywickWechatLogin(scope.workspaceId, options);
export const scopeDeleteWechatIdentity = (scope: ServerScope, id: string) => on(scope).client.deleteRelaywickWechatIdentity(scope.workspaceId, id);
export const scopeSetRouterBinding = (scope: ServerScope, binding: T.BindingInput) => on(scope).client.setRelaywickBinding(scope.workspaceId, binding);
export const scopeSendRouterMessage = (scope: ServerScope, message: T.RelayMessageInput) =>
  on(scope).client.sendRelaywickMessage(scope.workspaceId, message);
export const scopeUploadInbox = (scope: ServerScope, file: Blob & { name?: string }) => on(scope).client.uploadInbox(scope.workspaceId, file);
export const scopeDownloadInboxItem = (scope: ServerScope, itemId: string) => on(scope).client.downloadInboxItem(scope.workspaceId, itemId);
export const scopeDownloadArtifact = (scope: ServerScope, artifactId: string) => on(scope).client.downloadArtifact(scope.workspaceId, artifactId);
export const scopeExportWorkspace = (scope: ServerScope, options: { sensitiveMode?: T.SensitiveMode } = {}) =>
  on(scope).client.exportWorkspace(scope.workspaceId, options);
export const scopeMaterializeBlueprintSessions = (scope: ServerScope) => on(scope).client.materializeBlueprintSessions(scope.workspaceId);
