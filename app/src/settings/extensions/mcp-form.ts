// The MCP editor's form: its shape, how it opens on an entry or a preset,
// and the payload it saves (with the editor's own error texts).
import { mcpConfigOf, type McpServerEntry, type McpServerInput } from '@/clients/prompts/mcp';
import { formatCommand } from '@/lib/command-line';
import { isSecretKey } from '@/lib/redact';
import { mcpPresetSlug, type McpPreset, type OauthMode } from './mcp-presets';

export interface KeyValueRow {
  id: string;
  key: string;
  value: string;
}

export interface McpForm {
  name: string;
  mode: 'remote' | 'local';
  url: string;
  command: string;
  oauthMode: OauthMode;
  timeout: string;
  headers: KeyValueRow[];
  environment: KeyValueRow[];
  oauth: KeyValueRow[];
  values: Record<string, string>;
}

export const emptyMcpForm = (): McpForm => ({
  name: '',
  mode: 'remote',
  url: '',
  command: '',
  oauthMode: 'auto',
  timeout: '',
  headers: [],
  environment: [],
  oauth: [],
  values: {},
});

// The editor shows a command as every other view does.
export { formatCommand };

/**
 * The arguments of a command line: split at white space outside quotes;
 * single quotes keep everything up to the next one, double quotes keep
 * everything but `\"` and `\\`, and a backslash outside quotes keeps the
 * next character.
 */
export function parseCommand(text: string): string[] {
  const args: string[] = [];
  let current = '';
  let started = false;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (/\s/.test(ch)) {
      if (started) args.push(current);
      current = '';
      started = false;
    } else if (ch === "'") {
      const end = text.indexOf("'", i + 1);
      if (end < 0) throw new Error('命令中的单引号没有闭合。');
      current += text.slice(i + 1, end);
      started = true;
      i = end;
    } else if (ch === '"') {
      let j = i + 1;
      for (; j < text.length && text[j] !== '"'; j++) {
        if (text[j] === '\\' && (text[j + 1] === '"' || text[j + 1] === '\\')) j++;
        current += text[j];
      }
      if (j >= text.length) throw new Error('命令中的双引号没有闭合。');
      started = true;
      i = j;
    } else if (ch === '\\' && i + 1 < text.length) {
      current += text[++i];
      started = true;
    } else {
      current += ch;
      started = true;
    }
  }
  if (started) args.push(current);
  return args;
}

export const rowId = () => `${Date.now()}-${Math.random().toString(36).slice(2, 8).padEnd(6, '0')}`;
const rowsOf = (record: Record<string, string> | undefined): KeyValueRow[] =>
  Object.entries(record ?? {}).map(([key, value]) => ({ id: rowId(), key, value }));

export function formFromEntry(entry: McpServerEntry): McpForm {
  const c = entry.config;
  const oauthMode: OauthMode = c.type === 'local' ? 'disabled' : c.oauth === false ? 'disabled' : c.oauth ? 'configured' : 'auto';
  return {
    ...emptyMcpForm(),
    name: entry.name,
    mode: c.type,
    url: c.url ?? '',
    command: formatCommand(c.command ?? []),
    oauthMode,
    timeout: c.timeout ? String(c.timeout) : '',
    headers: rowsOf(c.headers),
    environment: rowsOf(c.environment),
    oauth: rowsOf(c.oauth === false ? undefined : c.oauth),
  };
}

export function formFromPreset(preset: McpPreset): McpForm {
  const mode = preset.type ?? 'remote';
  return {
    ...emptyMcpForm(),
    name: mcpPresetSlug(preset),
    mode,
    url: preset.url ?? '',
    command: formatCommand(preset.command ?? []),
    oauthMode: mode === 'local' ? 'disabled' : preset.oauthMode,
    timeout: preset.timeoutMs ? String(preset.timeoutMs) : '',
    values: Object.fromEntries(preset.templateFields.map((field) => [field.key, field.defaultValue ?? ''])),
  };
}

export function validateMcpServerName(raw: string): string {
  const name = raw.trim();
  if (!name) throw new Error('MCP 服务名称不能为空。');
  if (name.startsWith('-')) throw new Error("MCP 服务名称不能以 '-' 开头。");
  if (!/^[A-Za-z0-9_-]+$/.test(name)) throw new Error("MCP 服务名称只能使用字母、数字、'_' 和 '-'。");
  return name;
}

/**
 * The record of a list's rows. `asWritten` (environment variables) keeps each
 * value as typed, an empty one included; otherwise values are trimmed and
 * required.
 */
export function keyValueRowsToRecord(rows: KeyValueRow[], label: string, allowedKeys?: string[], asWritten = false): Record<string, string> | undefined {
  const out: Record<string, string> = {};
  for (const row of rows) {
    const key = row.key.trim();
    const value = asWritten ? row.value : row.value.trim();
    if (!key && !value.trim()) continue;
    if (!key || (!value && !asWritten)) throw new Error(`${label}行需要同时填写键和值。`);
    if (allowedKeys && !allowedKeys.includes(key)) throw new Error(`${label}只支持 ${allowedKeys.join(', ')}。`);
    if (key in out) throw new Error(`${label}存在重复键：${key}。`);
    out[key] = value;
  }
  return Object.keys(out).length ? out : undefined;
}

export const OAUTH_KEYS = ['clientId', 'clientSecret', 'scope'];

function positiveTimeout(text: string): number | undefined {
  const trimmed = text.trim();
  if (!trimmed) return undefined;
  const value = Number(trimmed);
  return Number.isFinite(value) && value > 0 ? value : undefined;
}

/** The payload of a custom server; `remoteWorkspace` refuses local servers. */
export function customPayload(form: McpForm, remoteWorkspace: boolean): McpServerInput {
  const name = validateMcpServerName(form.name);
  const timeout = positiveTimeout(form.timeout);
  if (form.mode === 'remote') {
    const url = form.url.trim();
    if (!url) throw new Error('远程 MCP 服务需要 URL。');
    const headers = keyValueRowsToRecord(form.headers, '请求头');
    let oauth: Record<string, string> | false | undefined;
    if (form.oauthMode === 'configured') {
      oauth = keyValueRowsToRecord(form.oauth, 'OAuth 配置', OAUTH_KEYS);
      if (!oauth) throw new Error('保存前请至少添加一个 OAuth 字段。');
    } else if (form.oauthMode === 'disabled') oauth = false;
    return { name, type: 'remote', url, ...(headers ? { headers } : {}), ...(oauth !== undefined ? { oauth } : {}), ...(timeout ? { timeout } : {}) };
  }
  if (remoteWorkspace) throw new Error('远程工作区只能配置远程 MCP 服务。');
  const command = parseCommand(form.command);
  if (command.length === 0) throw new Error('本地 MCP 服务需要命令。');
  const environment = keyValueRowsToRecord(form.environment, '环境变量', undefined, true);
  return { name, type: 'local', command, ...(environment ? { environment } : {}), ...(timeout ? { timeout } : {}) };
}

/**
 * The payload of an edit of a stored server: what the form holds now, with
 * what it opened with, so that the save changes only the members the user
 * changed and keeps the entry's other members (`enabled` among them).
 */
export function editPayload(entry: McpServerEntry, opened: McpForm, form: McpForm, remoteWorkspace: boolean, held = false): McpServerInput {
  const payload = customPayload(form, remoteWorkspace);
  let before: Record<string, unknown>;
  try {
    before = mcpConfigOf(customPayload(opened, remoteWorkspace));
  } catch {
    // An entry the form cannot express as it stands: every member the form
    // holds counts as changed, the others are kept.
    before = {};
  }
  // `held`: the workspace held the server when the editor opened (a server
  // renamed in the editor is a new one).
  return { ...payload, edit: { opened: before, stored: entry.stored ?? { ...entry.config }, ...(held && payload.name === entry.name ? { held } : {}) } };
}

/**
 * Whether a row's value is hidden in the editor: every environment value and
 * OAuth client secret, and headers whose name looks like a credential.
 */
export function isMaskedRow(list: 'headers' | 'environment' | 'oauth', key: string): boolean {
  if (list === 'environment') return true;
  const name = key.trim();
  if (list === 'oauth') return name !== 'clientId' && name !== 'scope';
  return isSecretKey(name) || /^(x-)?api-?key$/i.test(name) || /auth/i.test(name);
}
