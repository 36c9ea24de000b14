// Market presets of MCP servers: the admin console's items mapped to one
// shape, the key a preset is saved under, whether it needs the editor, and
// the filling of its {{placeholders}}.
import type { McpServerInput } from '@/clients/prompts/mcp';

export type OauthMode = 'auto' | 'disabled' | 'configured';

export interface McpTemplateField {
  key: string;
  label: string;
  required: boolean;
  placeholder?: string;
  input?: 'secret' | 'path' | 'text';
  description?: string;
  defaultValue?: string;
}

export interface McpPreset {
  id: string;
  slug: string;
  name: string;
  description: string;
  category: string;
  url?: string;
  type?: 'remote' | 'local';
  command?: string[];
  args: string[];
  headersTemplate?: Record<string, string>;
  environmentTemplate?: Record<string, string>;
  oauthMode: OauthMode;
  oauthTemplate?: { clientId?: string; clientSecret?: string; scope?: string };
  timeoutMs?: number;
  setupHint?: string;
  templateFields: McpTemplateField[];
  icon?: string;
  tags: string[];
}

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');
const isRecord = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === 'object' && !Array.isArray(value);
const words = (value: unknown) => (Array.isArray(value) ? value.map(text).filter(Boolean) : []);

function textRecord(value: unknown): Record<string, string> | undefined {
  if (!isRecord(value)) return undefined;
  const out: Record<string, string> = {};
  for (const [key, item] of Object.entries(value)) if (typeof item === 'string') out[key] = item;
  return Object.keys(out).length ? out : undefined;
}

/** The server name a preset is saved under. */
export function mcpPresetSlug(preset: { id?: unknown; name?: unknown }): string {
  const id = text(preset.id);
  if (id) return id;
  return text(preset.name).toLowerCase().replace(/[^a-z0-9]+/g, '-');
}

function templateField(value: unknown): McpTemplateField | null {
  if (!isRecord(value) || !text(value.key)) return null;
  const input = value.input === 'secret' || value.input === 'path' ? value.input : 'text';
  return {
    key: text(value.key),
    label: text(value.label) || text(value.key),
    required: value.required === true,
    placeholder: text(value.placeholder) || undefined,
    input,
    description: text(value.description) || undefined,
    defaultValue: typeof value.defaultValue === 'string' ? value.defaultValue : undefined,
  };
}

export function toMcpPreset(item: unknown): McpPreset | null {
  if (!isRecord(item)) return null;
  const name = text(item.name);
  if (!name && !text(item.id)) return null;
  const command = [...words(item.command), ...words(item.args)];
  const oauth = isRecord(item.oauthTemplate) ? item.oauthTemplate : null;
  const mode = item.oauthMode === 'disabled' || item.oauthMode === 'configured' ? item.oauthMode : 'auto';
  const timeout = Number(item.timeoutMs);
  return {
    id: text(item.id),
    slug: text(item.slug),
    name: name || text(item.id),
    description: text(item.description),
    category: text(item.category),
    url: text(item.url) || undefined,
    type: item.mcpType === 'local' ? 'local' : item.mcpType === 'remote' ? 'remote' : undefined,
    command: command.length ? command : undefined,
    args: words(item.args),
    headersTemplate: textRecord(item.headersTemplate),
    environmentTemplate: textRecord(item.environmentTemplate),
    oauthMode: mode,
    oauthTemplate: oauth ? { clientId: text(oauth.clientId) || undefined, clientSecret: text(oauth.clientSecret) || undefined, scope: text(oauth.scope) || undefined } : undefined,
    timeoutMs: Number.isFinite(timeout) && timeout > 0 ? timeout : undefined,
    setupHint: text(item.setupHint) || undefined,
    templateFields: (Array.isArray(item.templateFields) ? item.templateFields : []).map(templateField).filter((f): f is McpTemplateField => f !== null),
    icon: text(item.icon) || undefined,
    tags: words(item.tags),
  };
}

const PLACEHOLDER = /\{\{([A-Za-z0-9_-]+)\}\}/g;
const hasPlaceholder = (value: string | undefined) => Boolean(value && new RegExp(PLACEHOLDER.source).test(value));
const recordHasPlaceholder = (record: Record<string, string | undefined> | undefined) =>
  Boolean(record && Object.entries(record).some(([key, value]) => hasPlaceholder(key) || hasPlaceholder(value)));

/** Whether the preset asks for values (shown as "需配置"). */
export function presetNeedsValues(preset: McpPreset): boolean {
  return preset.templateFields.length > 0 || Boolean(preset.headersTemplate) || Boolean(preset.environmentTemplate) || Boolean(preset.oauthTemplate);
}

/** Whether a quick add must open the editor instead. */
export function presetNeedsEditor(preset: McpPreset): boolean {
  return (
    preset.templateFields.length > 0 ||
    recordHasPlaceholder(preset.headersTemplate) ||
    recordHasPlaceholder(preset.environmentTemplate) ||
    recordHasPlaceholder(preset.oauthTemplate) ||
    hasPlaceholder(preset.url) ||
    (preset.command ?? []).some(hasPlaceholder)
  );
}

export const PRESET_MISSING_URL = '此预设缺少远程 MCP URL。';
export const PRESET_MISSING_COMMAND = '此预设缺少本地 MCP 命令。';

function fillText(value: string, values: Record<string, string>, missing: Set<string>): string {
  const filled = value.replace(PLACEHOLDER, (_, key: string) => values[key] ?? '').trim();
  for (const match of filled.matchAll(PLACEHOLDER)) missing.add(match[1]);
  return filled;
}

function fillRecord(record: Record<string, string | undefined> | undefined, values: Record<string, string>, missing: Set<string>) {
  if (!record) return undefined;
  const out: Record<string, string> = {};
  for (const [key, value] of Object.entries(record)) {
    const k = fillText(key, values, missing);
    const v = fillText(value ?? '', values, missing);
    if (k && v) out[k] = v;
  }
  return Object.keys(out).length ? out : undefined;
}

export interface FilledPreset {
  url?: string;
  command?: string[];
  headers?: Record<string, string>;
  environment?: Record<string, string>;
  oauth?: Record<string, string>;
}

/** The preset with every {{key}} replaced by its value; fails naming placeholders left over. */
export function fillMcpTemplate(preset: McpPreset, values: Record<string, string>): FilledPreset {
  const missing = new Set<string>();
  const url = preset.url ? fillText(preset.url, values, missing) : '';
  const command = (preset.command ?? []).map((word) => fillText(word, values, missing)).filter(Boolean);
  const filled: FilledPreset = {
    url: url || undefined,
    command: command.length ? command : undefined,
    headers: fillRecord(preset.headersTemplate, values, missing),
    environment: fillRecord(preset.environmentTemplate, values, missing),
    oauth: fillRecord(preset.oauthTemplate, values, missing),
  };
  if (missing.size) throw new Error(`缺少 MCP 模板值：${[...missing].join(', ')}`);
  return filled;
}

/** The payload of a quick add (no editor); fails when the preset lacks its address or command. */
export function quickAddPayload(preset: McpPreset): McpServerInput {
  const name = mcpPresetSlug(preset);
  if ((preset.type ?? 'remote') === 'remote') {
    if (!preset.url) throw new Error(PRESET_MISSING_URL);
    return {
      name,
      type: 'remote',
      url: preset.url,
      ...(preset.headersTemplate ? { headers: preset.headersTemplate } : {}),
      ...(preset.oauthMode === 'disabled' ? { oauth: false as const } : {}),
      ...(preset.timeoutMs ? { timeout: preset.timeoutMs } : {}),
    };
  }
  if (!preset.command?.length) throw new Error(PRESET_MISSING_COMMAND);
  return {
    name,
    type: 'local',
    command: preset.command,
    ...(preset.environmentTemplate ? { environment: preset.environmentTemplate } : {}),
    ...(preset.timeoutMs ? { timeout: preset.timeoutMs } : {}),
  };
}

/** The payload of a preset saved from the editor with its template values. */
export function presetPayload(preset: McpPreset, rawValues: Record<string, string>): McpServerInput {
  const values = Object.fromEntries(Object.entries(rawValues).map(([key, value]) => [key, value.trim()]));
  for (const field of preset.templateFields) {
    if (field.required && !values[field.key]) throw new Error(`连接此 MCP 前请填写 ${field.label}。`);
  }
  const filled = fillMcpTemplate(preset, values);
  const name = mcpPresetSlug(preset);
  if ((preset.type ?? 'remote') === 'remote') {
    if (!filled.url) throw new Error(PRESET_MISSING_URL);
    const oauth = preset.oauthMode === 'disabled' ? false : preset.oauthMode === 'configured' && filled.oauth ? filled.oauth : undefined;
    return {
      name,
      type: 'remote',
      url: filled.url,
      ...(filled.headers ? { headers: filled.headers } : {}),
      ...(oauth !== undefined ? { oauth } : {}),
      ...(preset.timeoutMs ? { timeout: preset.timeoutMs } : {}),
    };
  }
  if (!filled.command) throw new Error(PRESET_MISSING_COMMAND);
  return {
    name,
    type: 'local',
    command: filled.command,
    ...(filled.environment ? { environment: filled.environment } : {}),
    ...(preset.timeoutMs ? { timeout: preset.timeoutMs } : {}),
  };
}
