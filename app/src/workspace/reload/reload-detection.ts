// Which file changes need an engine reload: OpenCode reads skills, commands,
// agents, plugins and its configuration only when it starts. Paths are read
// from the agent's file-changing tool calls and from the workspace watcher.
import type { ReloadReason, ReloadTrigger } from '@/core/store/app-store';

export const fileChangingTools: ReadonlySet<string> = new Set(['write', 'edit', 'patch', 'create_file', 'replace_in_file', 'delete', 'rename', 'move']);

const OPENCODE_CONFIG_FILE = /\bopencode(?:\.[a-z0-9_-]+)?\.(?:json|jsonc|ya?ml|toml)\b/i;
const TARNWELL_CONFIG_FILE = /\btarnwell(?:\.[a-z0-9_-]+)?\.(?:json|jsonc|ya?ml|toml)\b/i;
const OPENCODE_FOLDER = /(?:^|[\\/])(?:\.?opencode|opencode)(?:[\\/]|$)/i;
const SKILL_FILE = /(?:^|[\\/])(?:\.?opencode|\.claude|\.agents)[\\/]skills[\\/]([^\\/\s]+)[\\/]SKILL\.md\b/i;
const AGENT_FILE = /(?:^|[\\/])\.?agents[\\/]([^\\/\s]+)\.md\b/i;
const COMMAND_FILE = /(?:^|[\\/])\.?commands[\\/]([^\\/\s]+)\.md\b/i;

function asText(value: unknown): string | null {
  if (typeof value === 'string') return value;
  if (typeof value === 'number') return String(value);
  return null;
}

export function reloadReasonForPath(value: unknown): ReloadReason | null {
  const text = asText(value);
  if (!text || TARNWELL_CONFIG_FILE.test(text)) return null;
  if (SKILL_FILE.test(text)) return 'skills';
  if (COMMAND_FILE.test(text)) return 'commands';
  if (AGENT_FILE.test(text)) return 'agents';
  if (OPENCODE_CONFIG_FILE.test(text) || OPENCODE_FOLDER.test(text)) return 'config';
  return null;
}

export function reloadTriggerForPath(value: unknown): ReloadTrigger | null {
  const text = asText(value);
  if (!text || TARNWELL_CONFIG_FILE.test(text)) return null;
  const skill = SKILL_FILE.exec(text);
  if (skill) return { type: 'skill', name: skill[1], action: 'updated', path: skill[0] };
  const command = COMMAND_FILE.exec(text);
  if (command) return { type: 'command', name: command[1].replace(/\.md$/i, ''), action: 'updated', path: command[0] };
  const agent = AGENT_FILE.exec(text);
  if (agent) return { type: 'agent', name: agent[1], action: 'updated', path: agent[0] };
  if (OPENCODE_CONFIG_FILE.test(text) || OPENCODE_FOLDER.test(text)) return { type: 'config', action: 'updated' };
  return null;
}

/** The first hit of `find` in a value: texts and numbers whole, lists in order, objects value by value (depth first). */
function searchValue<T>(value: unknown, find: (text: unknown) => T | null, seen = new Set<object>()): T | null {
  if (typeof value === 'string' || typeof value === 'number') return find(value);
  if (!value || typeof value !== 'object' || seen.has(value)) return null;
  seen.add(value);
  const items = Array.isArray(value) ? value : Object.values(value);
  for (const item of items) {
    const hit = searchValue(item, find, seen);
    if (hit !== null) return hit;
  }
  return null;
}

export interface ReloadRequest {
  reason: ReloadReason;
  trigger: ReloadTrigger | null;
}

/** The reload a file-changing tool part asks for, or null. */
export function reloadRequestFromToolPart(part: unknown): ReloadRequest | null {
  if (!part || typeof part !== 'object') return null;
  const record = part as Record<string, unknown>;
  if (record.type !== 'tool' || typeof record.tool !== 'string' || !fileChangingTools.has(record.tool)) return null;
  const state = record.state && typeof record.state === 'object' ? (record.state as Record<string, unknown>) : {};
  const sources = [state.input, state.patch, state.diff];
  let reason: ReloadReason | null = null;
  for (const source of sources) if (reason === null) reason = searchValue(source, reloadReasonForPath);
  if (!reason) return null;
  let trigger: ReloadTrigger | null = null;
  for (const source of sources) if (trigger === null) trigger = searchValue(source, reloadTriggerForPath);
  return { reason, trigger };
}

const RELOAD_REASONS: ReadonlySet<string> = new Set(['skills', 'commands', 'agents', 'config', 'mcp', 'plugins']);

/**
 * The reload a workspace watcher event asks for, or null: the event's own
 * reason (the watcher also knows plugin folders), with the trigger read from
 * its path; a plugin change names the plugin's file.
 */
export function reloadRequestFromWatcherEvent(payload: unknown): (ReloadRequest & { path: string }) | null {
  if (!payload || typeof payload !== 'object') return null;
  const { reason, path } = payload as Record<string, unknown>;
  if (typeof reason !== 'string' || !RELOAD_REASONS.has(reason) || typeof path !== 'string' || !path.trim()) return null;
  if (TARNWELL_CONFIG_FILE.test(path)) return null;
  let trigger = reloadTriggerForPath(path);
  if (reason === 'plugins') {
    const name = /[\\/]plugins?[\\/]([^\\/]+?)(?:\.[a-z0-9]+)?$/i.exec(path)?.[1];
    trigger = { type: 'plugin', ...(name ? { name } : {}), action: 'updated' };
  } else if (reason === 'skills') {
    // Any file of a skill's folder is that skill's change: the watcher may
    // report the temporary file a save writes before it renames it to SKILL.md.
    const name = /[\\/]skills[\\/]([^\\/]+)[\\/]/i.exec(path)?.[1];
    trigger = { type: 'skill', ...(name ? { name } : {}), action: 'updated' };
  }
  return { reason: reason as ReloadReason, trigger, path };
}
