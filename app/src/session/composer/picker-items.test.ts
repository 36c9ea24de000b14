import { describe, expect, it } from 'vitest';

import type { ComposerCommand } from '@/clients/prompts/session-actions';
import { buildMentionPickerItems, buildSlashPickerItems, groupPickerItems, PICKER_LIMIT, type PickerItem } from './picker-items';

const commands: ComposerCommand[] = [
  { id: 'builtin:compact', name: 'compact', description: 'Summarize the current session.', source: 'command' },
  { id: 'cmd:review', name: 'review', description: '  Review the diff  ', source: 'command' },
  { id: 'cmd:pdf', name: 'pdf', source: 'skill' },
  { id: 'cmd:github', name: 'github', description: 'Issues via MCP', source: 'mcp' },
];

describe('buildSlashPickerItems', () => {
  it('builds items with kind, label, meta and selection value', () => {
    const items = buildSlashPickerItems(commands, '');
    expect(items.map((item) => [item.kind, item.id, item.label, item.value, item.meta, item.selectionValue])).toEqual([
      ['command', 'builtin:compact', '/compact', '/compact', 'Summarize the current session.', 'command:compact'],
      ['command', 'cmd:review', '/review', '/review', 'Review the diff', 'command:review'],
      ['skill', 'cmd:pdf', '/pdf', '/pdf', 'Skill', 'skill:pdf'],
      ['mcp', 'cmd:github', '/github', '/github', 'Issues via MCP', 'mcp:github'],
    ]);
    expect(items[1].command).toBe(commands[1]);
  });

  it.each([
    ['REV', ['/review']],
    ['  diff ', ['/review']],
    ['mcp', ['/github']],
    ['zzz', []],
  ])('filters by name or description with %j', (query, labels) => {
    expect(buildSlashPickerItems(commands, query).map((item) => item.label)).toEqual(labels);
  });

  it('keeps list order and at most 15 items', () => {
    const many = Array.from({ length: 20 }, (_, i) => ({ id: `cmd:c${i}`, name: `c${i}` }));
    const items = buildSlashPickerItems(many, 'c');
    expect(items).toHaveLength(PICKER_LIMIT);
    expect(items[0].label).toBe('/c0');
    expect(items[14].label).toBe('/c14');
  });
});

describe('buildMentionPickerItems', () => {
  const agents = [{ name: 'build', description: 'Builds things' }, { name: 'plan' }];

  it('lists agents then recent files with an empty query, without search results', () => {
    const items = buildMentionPickerItems({ agents, recentFiles: ['src/app.ts'], searchFiles: ['src/other.ts'], query: '' });
    expect(items.map((item) => [item.id, item.label, item.meta, item.value])).toEqual([
      ['agent:build', '@build', 'Builds things', 'build'],
      ['agent:plan', '@plan', '智能体', 'plan'],
      ['recent-file:src/app.ts', '@src/app.ts', '最近文件', 'src/app.ts'],
    ]);
  });

  it('takes each path once ignoring case, recent files first, and drops blanks', () => {
    const items = buildMentionPickerItems({
      agents: [],
      recentFiles: [' src/App.ts ', '', 'SRC/app.ts'],
      searchFiles: ['src/app.ts', '  ', 'src/lib.ts'],
      query: 'src',
    });
    expect(items.map((item) => item.selectionValue)).toEqual(['recent-file:src/App.ts', 'file:src/lib.ts']);
    expect(items[1].meta).toBe('工作区文件');
  });

  it('filters by label or meta with a query', () => {
    const items = buildMentionPickerItems({ agents, recentFiles: ['docs/readme.md'], searchFiles: ['lib/build.ts'], query: 'BUILD' });
    expect(items.map((item) => item.label)).toEqual(['@build', '@lib/build.ts']);
    // "最近文件" is meta text, so it matches every recent file.
    expect(buildMentionPickerItems({ agents, recentFiles: ['a.ts'], query: '最近' }).map((item) => item.label)).toEqual(['@a.ts']);
  });

  it('keeps at most 15 items', () => {
    const searchFiles = Array.from({ length: 30 }, (_, i) => `f${i}.ts`);
    expect(buildMentionPickerItems({ agents, searchFiles, query: 'f' })).toHaveLength(PICKER_LIMIT);
  });
});

describe('groupPickerItems', () => {
  it('orders groups Commands, Skills, MCP, Agents, Files and drops empty ones', () => {
    const item = (kind: PickerItem['kind'], id: string): PickerItem => ({ kind, id, label: id, meta: '', selectionValue: id, value: id });
    const groups = groupPickerItems([item('file', 'f'), item('skill', 's1'), item('command', 'c'), item('skill', 's2'), item('agent', 'a')]);
    expect(groups.map((group) => [group.heading, group.items.map((i) => i.id)])).toEqual([
      ['Commands', ['c']],
      ['Skills', ['s1', 's2']],
      ['Agents', ['a']],
      ['Files', ['f']],
    ]);
  });
});
