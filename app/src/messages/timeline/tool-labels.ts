// How a tool call reads in the timeline: its category (icon), its title and
// its detail line. Titles and details come from the call's input, by tool.
import { cut, fileLabel, firstValue, recordOf, spacedName, titleCase } from './text-utils';
import type { Props } from '../../workspace/events/stream-event';

export type ToolCategory = 'skill' | 'read' | 'write' | 'edit' | 'search' | 'terminal' | 'glob' | 'task' | 'tool';

// First match wins; a string is an exact name, an array a list of fragments.
const categoryRules: ReadonlyArray<[string | readonly string[], ToolCategory]> = [
  ['skill', 'skill'],
  [['read', 'cat', 'fetch'], 'read'],
  ['apply_patch', 'write'],
  [['edit', 'replace', 'update'], 'edit'],
  [['write', 'create', 'patch'], 'write'],
  [['grep', 'search', 'find'], 'search'],
  [['bash', 'shell', 'exec', 'command', 'run'], 'terminal'],
  [['glob', 'list', 'ls'], 'glob'],
  [['task', 'agent', 'todo'], 'task'],
];

export function toolCategory(toolName: string): ToolCategory {
  const name = toolName.toLowerCase();
  for (const [match, category] of categoryRules) {
    if (typeof match === 'string' ? name === match : match.some((fragment) => name.includes(fragment))) return category;
  }
  return 'tool';
}

const FILE_KEYS = ['filePath', 'path', 'file'] as const;
const fileOf = (input: Props) => {
  const value = firstValue(input, ...FILE_KEYS);
  return value ? fileLabel(value) : '';
};
const withValue = (value: string, make: (value: string) => string, fallback: string) => (value ? make(value) : fallback);

type TitleRule = (input: Props) => string;

const titleRules: Record<string, TitleRule> = {
  read: (input) => withValue(fileOf(input), (f) => `Reviewed ${f}`, 'Reviewed file'),
  edit: (input) => withValue(fileOf(input), (f) => `Updated ${f}`, 'Updated file'),
  write: (input) => withValue(fileOf(input), (f) => `Write ${f}`, 'Write file'),
  apply_patch: () => 'Apply patch',
  list: (input) => withValue(firstValue(input, 'path'), (f) => `Reviewed ${fileLabel(f)}`, 'Reviewed files'),
  grep: (input) => withValue(firstValue(input, 'pattern', 'query'), (q) => `Searched ${cut(q, 44)}`, 'Searched code'),
  bash: (input) => {
    const description = firstValue(input, 'description');
    if (description) return cut(description, 56);
    return withValue(firstValue(input, 'command', 'cmd'), (c) => cut(`Run ${c}`, 56), 'Run command');
  },
  task: (input) => withValue(firstValue(input, 'subagent_type'), (a) => `${titleCase(a)} task`, 'Task'),
  todowrite: () => 'Update todo list',
  todoread: () => 'Read todo list',
  webfetch: (input) => withValue(firstValue(input, 'url'), (u) => `Checked ${cut(u, 44)}`, 'Checked web page'),
  skill: (input) => withValue(firstValue(input, 'name'), (n) => `Load skill ${n}`, 'Load skill'),
};
titleRules.list_files = titleRules.list;
titleRules.glob = titleRules.grep;
titleRules.search = titleRules.grep;

const looksLikePath = (text: string) => /[\\/]/.test(text) && !/\s/.test(text);

export function toolTitle(state: unknown, toolName: string): string {
  const s = recordOf(state);
  const rule = titleRules[toolName.toLowerCase()];
  if (rule) return rule(recordOf(s.input));
  const title = firstValue(s, 'title');
  if (title) return cut(looksLikePath(title) ? fileLabel(title) : title, 56);
  return spacedName(toolName) || 'Tool';
}

const subagentOf = (input: Props) => titleCase(firstValue(input, 'subagent_type'));

const detailRules: Record<string, (input: Props) => string> = {
  bash: (input) => cut(firstValue(input, 'command', 'cmd'), 80),
  grep: (input) => withValue(firstValue(input, 'path'), (p) => `in ${fileLabel(p)}`, ''),
  task: (input) => cut(firstValue(input, 'description'), 80) || withValue(subagentOf(input), (a) => `${a} agent`, ''),
  webfetch: (input) => cut(firstValue(input, 'url'), 80),
};
detailRules.glob = detailRules.grep;
detailRules.search = detailRules.grep;

const OUTPUT_NOISE = [/^<file>/, /^<path>/, /^<type>/, /^<content>/, /^<\/content>/, /^\d{5}\|/, /^\d+: /];

function stateDetail(s: Props): string {
  const file = firstValue(s, 'path', 'file');
  if (file) return fileLabel(file);
  const files = Array.isArray(s.files) ? s.files.filter((f): f is string => typeof f === 'string' && f.trim() !== '') : [];
  if (files.length === 1) return fileLabel(files[0]);
  if (files.length > 1) return `${fileLabel(files[0])} +${files.length - 1} more`;
  const command = firstValue(s, 'command', 'cmd');
  if (command) return cut(command, 80);
  const query = firstValue(s, 'pattern', 'query');
  if (query) return cut(`"${query}"`, 60);
  const summary = firstValue(s, 'subtitle', 'detail', 'summary');
  if (summary) return cut(summary, 80);
  if (typeof s.output !== 'string') return '';
  const line = s.output
    .split('\n')
    .map((l) => l.trim())
    .find((l) => l && !OUTPUT_NOISE.some((noise) => noise.test(l)));
  return line ? cut(line, 80) : '';
}

/** The second line of a step; "" when there is none. */
export function toolDetail(state: unknown, toolName: string): string {
  const s = recordOf(state);
  const input = recordOf(s.input);
  const name = toolName.toLowerCase();
  if (name === 'read') {
    const bits = (['offset', 'limit'] as const).filter((key) => typeof input[key] === 'number').map((key) => `${key} ${input[key]}`);
    return bits.join(' · ');
  }
  return detailRules[name]?.(input) || stateDetail(s);
}

