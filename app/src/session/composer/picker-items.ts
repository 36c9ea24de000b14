// Items of the slash and mention pickers and their grouping. Pure: the
// composer hands in the command list, agents, recent files and search results.
import type { ComposerCommand } from '@/clients/prompts/session-actions';
import { trimmedText as trimmed } from '@/workspace/events/stream-event';

export const PICKER_LIMIT = 15;

export type PickerItemKind = 'command' | 'skill' | 'mcp' | 'agent' | 'file';

export interface PickerItem {
  kind: PickerItemKind;
  id: string;
  label: string;
  meta: string;
  selectionValue: string;
  value: string;
  command?: ComposerCommand;
}

export interface PickerGroup {
  heading: string;
  items: PickerItem[];
}

export const pickerItemBadge: Record<PickerItemKind, string> = {
  command: 'Command',
  skill: 'Skill',
  mcp: 'MCP',
  agent: 'Agent',
  file: 'File',
};

const groupHeadings: [PickerItemKind, string][] = [
  ['command', 'Commands'],
  ['skill', 'Skills'],
  ['mcp', 'MCP'],
  ['agent', 'Agents'],
  ['file', 'Files'],
];

export const isSlashItem = (item: PickerItem) => item.kind === 'command' || item.kind === 'skill' || item.kind === 'mcp';

export function commandKind(source: unknown): PickerItemKind {
  if (source === 'skill') return 'skill';
  if (source === 'mcp') return 'mcp';
  return 'command';
}

export function buildSlashPickerItems(commands: readonly ComposerCommand[], query: string): PickerItem[] {
  const needle = query.trim().toLowerCase();
  const items: PickerItem[] = [];
  for (const command of commands) {
    if (items.length >= PICKER_LIMIT) break;
    const name = command.name ?? '';
    const description = trimmed(command.description);
    if (needle && !name.toLowerCase().includes(needle) && !description.toLowerCase().includes(needle)) continue;
    const kind = commandKind(command.source);
    items.push({
      kind,
      id: command.id,
      label: `/${name}`,
      value: `/${name}`,
      meta: description || pickerItemBadge[kind],
      selectionValue: `${kind}:${name}`,
      command,
    });
  }
  return items;
}

export interface MentionSources {
  agents: readonly { name: string; description?: unknown }[];
  recentFiles?: readonly string[];
  searchFiles?: readonly string[];
  query: string;
}

function fileItem(path: string, recent: boolean): PickerItem {
  return {
    kind: 'file',
    id: `${recent ? 'recent-file' : 'file'}:${path}`,
    label: `@${path}`,
    meta: recent ? '最近文件' : '工作区文件',
    selectionValue: `${recent ? 'recent-file' : 'file'}:${path}`,
    value: path,
  };
}

export function buildMentionPickerItems({ agents, recentFiles = [], searchFiles = [], query }: MentionSources): PickerItem[] {
  const items: PickerItem[] = agents
    .filter((agent) => trimmed(agent.name))
    .map((agent) => {
      const name = agent.name.trim();
      return { kind: 'agent', id: `agent:${name}`, label: `@${name}`, meta: trimmed(agent.description) || '智能体', selectionValue: `agent:${name}`, value: name };
    });
  const seen = new Set<string>();
  const addFiles = (paths: readonly string[], recent: boolean) => {
    for (const raw of paths) {
      const path = trimmed(raw);
      const key = path.toLowerCase();
      if (!path || seen.has(key)) continue;
      seen.add(key);
      items.push(fileItem(path, recent));
    }
  };
  addFiles(recentFiles, true);
  const needle = query.trim().toLowerCase();
  if (needle) addFiles(searchFiles, false);
  const kept = needle ? items.filter((item) => item.label.toLowerCase().includes(needle) || item.meta.toLowerCase().includes(needle)) : items;
  return kept.slice(0, PICKER_LIMIT);
}

export function groupPickerItems(items: readonly PickerItem[]): PickerGroup[] {
  return groupHeadings
    .map(([kind, heading]) => ({ heading, items: items.filter((item) => item.kind === kind) }))
    .filter((group) => group.items.length > 0);
}
