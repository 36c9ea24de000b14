// The messaging channels offered here, and what their forms send.
export type ChannelId = 'feishu' | 'dingtalk' | 'wechat';

export const messagingChannels: readonly { id: ChannelId; label: string; description: string }[] = [
  { id: 'feishu', label: '飞书', description: '配置飞书应用凭据，并通过工作区的消息路由接收和发送消息。' },
  { id: 'dingtalk', label: '钉钉', description: '配置钉钉机器人凭据，并通过工作区的消息路由接收和发送消息。' },
  { id: 'wechat', label: '微信', description: '通过微信扫码连接，并通过工作区的消息路由接收和发送单聊消息。' },
];

export const channelLabel = (id: string) => messagingChannels.find((c) => c.id === id)?.label ?? id;

export interface MessagingIdentity {
  id: string;
  enabled?: boolean;
  running?: boolean;
  access?: string | null;
  appId?: string | null;
}

export function identityLine(identity: MessagingIdentity): string {
  let line = `${identity.enabled === false ? '已禁用' : '已启用'} · ${identity.running ? '运行中' : '已停止'}`;
  if (identity.access) line += ` · ${identity.access}`;
  if (identity.appId) line += ` · ${identity.appId}`;
  return line;
}

export function channelStateLabel(items: readonly MessagingIdentity[]): string {
  if (items.some((item) => item.running)) return '运行中';
  return items.length > 0 ? '已配置' : '空闲';
}

const optional = (text: string) => (text.trim() ? text.trim() : undefined);

export interface CredentialForm {
  appId: string;
  secret: string;
  enabled: boolean;
}

// A channel is edited as one identity: its first. A save may leave the
// secret out only when that identity exists; the server then keeps the
// stored secret, and an empty secret is never sent.
export const canSaveCredentials = (form: CredentialForm, identities: readonly MessagingIdentity[]) =>
  Boolean(form.appId.trim()) && (identities.length > 0 || Boolean(form.secret.trim()));

export function feishuIdentityInput(form: CredentialForm, identities: readonly MessagingIdentity[]) {
  return { id: identities[0]?.id, appId: form.appId.trim(), appSecret: optional(form.secret), enabled: form.enabled };
}

export function dingTalkIdentityInput(form: CredentialForm, identities: readonly MessagingIdentity[]) {
  return { id: identities[0]?.id, clientId: form.appId.trim(), clientSecret: optional(form.secret), enabled: form.enabled };
}

export interface SendAnswer {
  sent?: number;
  attempted?: number;
  reason?: string | null;
  channel?: string | null;
  identityId?: string | null;
  peerId?: string | null;
  directory?: string | null;
}

export function sendResultText(answer: SendAnswer): string {
  const base = `已发送 ${answer.sent ?? 0}/${answer.attempted ?? 0}`;
  return answer.reason ? `${base} · ${answer.reason}` : base;
}
