// What the MCP tabs show: sorted and filtered entries and presets, and the
// badge texts of a card.
import type { McpServerEntry } from '@/clients/prompts/mcp';
import { mcpPresetSlug, type McpPreset } from './mcp-presets';

export const byName = (a: { name: string }, b: { name: string }) => a.name.localeCompare(b.name);

const matches = (needle: string, values: Array<string | undefined>) =>
  !needle || values.some((value) => (value ?? '').toLowerCase().includes(needle));

export function filterEntries(entries: McpServerEntry[], search: string): McpServerEntry[] {
  const needle = search.trim().toLowerCase();
  return entries.filter((e) => matches(needle, [[e.name, e.config.type, e.config.url, ...(e.config.command ?? [])].filter(Boolean).join(' ')]));
}

export function filterPresets(presets: McpPreset[], search: string): McpPreset[] {
  const needle = search.trim().toLowerCase();
  return presets.filter((p) => matches(needle, [p.name, p.description, p.category, p.slug, ...p.tags]));
}

export const TYPE_LABEL = { remote: '远程', local: '本地' } as const;

export function sourceLabel(source: string): string {
  if (source === 'config.global') return '全局配置';
  if (source === 'config.remote') return '远程配置';
  return '项目配置';
}

export function statusLabel(status: string | undefined): string | null {
  if (!status) return null;
  const labels: Record<string, string> = {
    connected: '已连接',
    disabled: '已禁用',
    needs_auth: '需认证',
    needs_client_registration: '需注册',
    disconnected: '未连接',
  };
  return labels[status] ?? '状态异常';
}

export function oauthLabel(entry: McpServerEntry): string | null {
  if (entry.config.type !== 'remote' || entry.config.oauth === false) return null;
  return entry.config.oauth ? 'OAuth 配置' : 'OAuth 自动';
}

export function presetOauthLabel(preset: McpPreset): string | null {
  if ((preset.type ?? 'remote') !== 'remote' || preset.oauthMode === 'disabled') return null;
  return preset.oauthMode === 'configured' ? 'OAuth 配置' : 'OAuth 自动';
}

export type PresetPlace = 'workspace' | 'global' | null;

export function presetPlace(preset: McpPreset, workspaceNames: Set<string>, globalNames: Set<string>): PresetPlace {
  const key = mcpPresetSlug(preset);
  if (workspaceNames.has(key)) return 'workspace';
  return globalNames.has(key) ? 'global' : null;
}

/** The status of each server by name, from OpenCode's MCP status answer. */
export function statusMap(answer: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (!answer || typeof answer !== 'object') return out;
  for (const [name, value] of Object.entries(answer as Record<string, unknown>)) {
    const status = (value as { status?: unknown } | null)?.status;
    if (typeof status === 'string') out[name] = status;
  }
  return out;
}
