// What the interface sends to the Tarnwell server and the answer keys it
// relies on; everything else in an answer is the server's own.

export type SensitiveMode = 'include' | 'exclude' | string;
export type ConfigScope = 'project' | 'global' | string;

export interface ItemsAnswer<T = Record<string, unknown>> {
  items?: T[];
  [key: string]: unknown;
}

export interface HealthAnswer {
  ok?: boolean;
  [key: string]: unknown;
}

export interface ServerWorkspaceItem {
  id?: string;
  name?: string;
  path?: string;
  directory?: string;
  opencode?: { directory?: string; baseUrl?: string; [key: string]: unknown } | null;
  [key: string]: unknown;
}

export interface WorkspaceListAnswer {
  items?: ServerWorkspaceItem[];
  activeId?: string | null;
  [key: string]: unknown;
}

export interface WorkspaceServerConfig {
  opencode?: unknown;
  effectiveOpencode?: unknown;
  tarnwell?: unknown;
  [key: string]: unknown;
}

export interface WorkspaceExport {
  opencode?: unknown;
  tarnwell?: unknown;
  skills?: Array<{ name?: string; description?: string; trigger?: string; content?: string; [key: string]: unknown }>;
  commands?: unknown[];
  files?: Array<{ path?: string; content?: string }>;
  /** Files held back as secret-looking (credential files, keys, tokens inside), with why. */
  withheld?: Array<{ path?: string; reason?: string }>;
  /** What never travels because it names this machine (local plugin files, paths), with why; never published. A path's token includes it. */
  notCarried?: Array<{ item?: string; reason?: string; token?: string }>;
  /** Secret values of the configuration replaced where they stand, by where they stand (never the value); the token includes one. */
  redacted?: Array<{ item?: string; reason?: string; token?: string }>;
  /** Single values kept as written because the request named their tokens. */
  includedValues?: Array<{ item?: string; token?: string }>;
  [key: string]: unknown;
}

export interface PublishAnswer {
  ok?: boolean;
  id?: string;
  url?: string;
  [key: string]: unknown;
}

export interface PluginsAnswer extends ItemsAnswer {
  loadOrder?: unknown;
}

export interface McpEntryAnswer {
  name?: string;
  config?: unknown;
  source?: string;
  disabledByTools?: boolean;
}

export interface McpListAnswer {
  workspace?: McpEntryAnswer[];
  global?: McpEntryAnswer[];
  [key: string]: unknown;
}

export interface OpencodeConfigFileAnswer {
  path?: string;
  exists?: boolean;
  content?: string | null;
  /** The project's top files that exist. */
  files?: string[];
  [key: string]: unknown;
}

export interface JobRunsAnswer {
  runs?: unknown[];
  total?: number;
  offset?: number;
  limit?: number;
  hasMore?: boolean;
  nextOffset?: number | null;
  [key: string]: unknown;
}

export interface BindingFilter {
  channel?: string | null;
  identityId?: string | null;
}

export interface BindingInput {
  channel: string;
  peerId: string;
  identityId?: string | null;
  directory?: string | null;
}

export interface RelayMessageInput {
  channel: string;
  text: string;
  identityId?: string | null;
  directory?: string | null;
  peerId?: string | null;
  autoBind?: boolean;
}

export interface TelegramIdentityInput {
  token: string;
  id?: string | null;
  pairingCode?: string | null;
  enabled?: boolean;
  access?: unknown;
}

export interface SlackIdentityInput {
  botToken: string;
  appToken: string;
  id?: string | null;
  enabled?: boolean;
}

export interface FeishuIdentityInput {
  id?: string | null;
  appId?: string | null;
  appSecret?: string | null;
  domain?: string | null;
  enabled?: boolean;
  requireMention?: boolean;
  dmPolicy?: string | null;
  groupPolicy?: string | null;
  allowFrom?: string[] | null;
  groupAllowFrom?: string[] | null;
}

export interface WechatIdentityInput {
  id?: string | null;
  token?: string | null;
  accountId?: string | null;
  userId?: string | null;
  baseUrl?: string | null;
  cdnBaseUrl?: string | null;
  enabled?: boolean;
}

export interface DingTalkIdentityInput {
  clientId: string;
  clientSecret?: string | null;
  id?: string | null;
  cardTemplateId?: string | null;
  cardTemplateKey?: string | null;
  robotCode?: string | null;
  enabled?: boolean;
  requireMention?: boolean;
  dmPolicy?: string | null;
  groupPolicy?: string | null;
  messageType?: string | null;
  keepAlive?: unknown;
  allowFrom?: string[] | null;
  groupAllowFrom?: string[] | null;
  cardDegradeMs?: number | null;
  ackReaction?: unknown;
}

export interface SkillBundleInput {
  name: string;
  files: Array<{ path: string; content: string }>;
  replace?: boolean;
}
