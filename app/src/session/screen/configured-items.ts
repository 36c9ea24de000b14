// What the header's badges list: the workspace's skills, MCP servers and
// agents, each kind deduplicated and sorted for display.
import { isRecord } from '@/workspace/events/stream-event';

export type ConfiguredItemKind = 'skill' | 'mcp' | 'agent';

export interface ConfiguredItemGroup {
  kind: ConfiguredItemKind;
  label: string;
  names: string[];
}

export interface ConfiguredItemsInput {
  skills?: unknown;
  mcpStatus?: unknown;
  agents?: unknown;
}

const labels: Record<ConfiguredItemKind, string> = { skill: '技能', mcp: 'MCP', agent: '智能体' };

function namesOfList(list: unknown): unknown[] {
  if (!Array.isArray(list)) return [];
  return list.map((item) => (isRecord(item) ? item.name : undefined));
}

/** Trimmed, non-blank, unique ignoring case (first spelling kept), sorted by locale. */
export function distinctNames(values: readonly unknown[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const value of values) {
    if (typeof value !== 'string') continue;
    const name = value.trim();
    const key = name.toLowerCase();
    if (!name || seen.has(key)) continue;
    seen.add(key);
    out.push(name);
  }
  return out.sort((a, b) => a.localeCompare(b));
}

/** Skills, MCP servers (every key of the status map, whatever its state) and agents; kinds without names are left out. */
export function configuredItemsSummary({ skills, mcpStatus, agents }: ConfiguredItemsInput): ConfiguredItemGroup[] {
  const sources: [ConfiguredItemKind, unknown[]][] = [
    ['skill', namesOfList(skills)],
    ['mcp', isRecord(mcpStatus) ? Object.keys(mcpStatus) : []],
    ['agent', namesOfList(agents)],
  ];
  return sources.flatMap(([kind, values]) => {
    const names = distinctNames(values);
    return names.length ? [{ kind, label: labels[kind], names }] : [];
  });
}
