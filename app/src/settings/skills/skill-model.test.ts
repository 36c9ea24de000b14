import { describe, expect, it } from 'vitest';

import { skillCreatorTemplate } from './skill-creator-template';
import {
  annotateMarketSkills,
  busyText,
  categoryParts,
  checkSkillName,
  filterInstalled,
  listManagedSkills,
  parseSkillFrontmatter,
  planSkillSave,
  toMarketSkill,
  type InstalledSkill,
} from './skill-model';

describe('parseSkillFrontmatter', () => {
  it.each([
    ["---\nname: 'release-checklist'\ndescription: \"Validate a release.\"\n---\nbody", 'release-checklist', 'Validate a release.'],
    ['---\r\nname: crlf\r\ndescription: ends with CRLF\r\n---\r\n', 'crlf', 'ends with CRLF'],
    ['\n\n  ---\nname:   spaced  \n---', 'spaced', ''],
    ['---\nname: first\nname: second\n---', 'first', ''],
    ['---\ndescription: only\n---\nname: outside', '', 'only'],
    ['no front matter\nname: x', '', ''],
    ['---\nname: never closed', '', ''],
    ['---\nname: "it\'s"\n---', "it's", ''],
  ])('%j', (content, name, description) => {
    expect(parseSkillFrontmatter(content)).toEqual({ name, description });
  });

  it('reads the built-in skill-creator template', () => {
    expect(skillCreatorTemplate).toContain('\r\n');
    expect(parseSkillFrontmatter(skillCreatorTemplate).name).toBe('skill-creator');
    expect(parseSkillFrontmatter(skillCreatorTemplate).description).toMatch(/^Guide for creating effective skills\./);
  });
});

describe('checkSkillName', () => {
  it.each(['', '..', 'a/b', 'a\\b', '../etc', 'C:evil', 'x..y', ' . '])('refuses %j', (name) => {
    expect(() => checkSkillName(name)).toThrow(/无效/);
  });
  it('accepts a plain name, trimmed', () => expect(checkSkillName(' release-notes ')).toBe('release-notes'));
});

describe('planSkillSave', () => {
  const text = (name: string) => `---\nname: ${name}\ndescription: d\n---\nbody`;
  const existing = new Set(['alpha', 'beta']);
  it.each([
    ['editing under its own name', text('alpha'), 'alpha', 'alpha', null],
    ['no front-matter name keeps the edited name', 'just text', 'alpha', 'alpha', null],
    ['renaming onto another skill asks', text('beta'), 'alpha', 'beta', /覆盖/],
    ['renaming to a free name asks', text('gamma'), 'alpha', 'gamma', /改为 gamma/],
    ['a new skill named like an existing one asks', text('beta'), null, 'beta', /覆盖/],
    ['a new skill with a free name goes ahead', text('delta'), null, 'delta', null],
  ] as const)('%s', (_, content, edited, name, confirm) => {
    const plan = planSkillSave(content, edited, existing);
    expect(plan.name).toBe(name);
    if (confirm === null) expect(plan.confirm).toBeNull();
    else expect(plan.confirm).toMatch(confirm);
  });

  it.each([
    ['the text as it opened, under its own name', text('alpha'), 'alpha', text('alpha'), true],
    ['one character more', `${text('alpha')}!`, 'alpha', text('alpha'), false],
    ['the same text saved under a new name', text('gamma'), 'alpha', text('gamma'), false],
    ['a new skill', text('delta'), null, null, false],
    ['an editor opened without the text', text('alpha'), 'alpha', null, false],
  ] as const)('%s: unchanged is %s', (_, content, edited, opened, unchanged) => {
    expect(planSkillSave(content, edited, existing, opened).unchanged).toBe(unchanged);
  });

  it.each([
    ['blank text', '  \n ', null, '技能内容不能为空。'],
    ['a new skill without a name', 'body only', null, /无效/],
    ['a name that leaves the folder', text('../../outside'), 'alpha', /无效/],
  ])('refuses %s', (_, content, edited, message) => {
    expect(() => planSkillSave(content, edited, existing)).toThrow(message);
  });
});

describe('listManagedSkills', () => {
  const managed = [
    { name: 'old', scope: 'project', path: '.opencode/skills/old/SKILL.md', updatedAt: 10 },
    { name: 'new', scope: 'project', path: 'C:\\w\\.opencode\\skills\\new\\SKILL.md', updatedAt: 20 },
    { name: 'g', scope: 'global', path: '~/.config/opencode/skills/g/SKILL.md', createdAt: 15 },
    { name: 'elsewhere', scope: 'project', path: '.claude/skills/elsewhere/SKILL.md', updatedAt: 30 },
    { name: 'wrong-scope', scope: 'global', path: '.opencode/skills/wrong-scope/SKILL.md' },
  ];
  it('keeps skills inside their scope folder, newest first, with market categories', () => {
    const list = listManagedSkills(managed, [], new Map([['g', '工具']]));
    expect(list.map((s) => s.name)).toEqual(['new', 'g', 'old']);
    expect(list.find((s) => s.name === 'g')?.category).toBe('工具');
  });
  it('shows the runtime skills as workspace skills without a server', () => {
    const list = listManagedSkills(null, [{ name: 'r', description: 'd', location: '/x/SKILL.md' }], new Map());
    expect(list).toEqual([{ name: 'r', description: 'd', path: '/x/SKILL.md', scope: 'project', trigger: '', category: '' }]);
  });
});

describe('annotateMarketSkills', () => {
  const installed: InstalledSkill[] = [
    { name: 'release-notes', scope: 'project', description: '', path: '', category: '', trigger: '' },
    { name: 'Table check', scope: 'global', description: '', path: '', category: '', trigger: '' },
  ];
  it('marks installs by slug or name and sorts newest first', () => {
    const market = [
      toMarketSkill({ id: '1', slug: 'release-notes', name: 'Release notes', createdAt: '2024-01-01' })!,
      toMarketSkill({ id: '2', slug: 'table-check', name: 'Table check', createdAt: '2025-01-01' })!,
      toMarketSkill({ id: '3', slug: 'other', name: 'Other', installs: 4 })!,
    ];
    const out = annotateMarketSkills(market, installed);
    expect(out.map((s) => [s.id, s.installedInWorkspace, s.installedInGlobal, s.installed])).toEqual([
      ['2', false, true, true],
      ['1', true, false, true],
      ['3', false, false, false],
    ]);
    expect(out[2].installCount).toBe(4);
  });
});

describe('search, categories and busy texts', () => {
  it('searches every installed field', () => {
    const skills: InstalledSkill[] = [{ name: 'a', description: 'Draft NOTES', path: 'p', category: '', scope: 'global', trigger: '' }];
    expect(filterInstalled(skills, ' notes ')).toHaveLength(1);
    expect(filterInstalled(skills, 'global')).toHaveLength(1);
    expect(filterInstalled(skills, 'zzz')).toHaveLength(0);
  });
  it('splits categories at both commas and hides 未分类 on market cards', () => {
    expect(categoryParts('写作，工具, ,未分类', true)).toEqual(['写作', '工具']);
    expect(categoryParts('写作,未分类')).toEqual(['写作', '未分类']);
  });
  it.each([
    [null, true, '正在保存技能...'],
    ['detail:x', false, '正在加载技能...'],
    ['install:skill-creator', false, '正在安装 skill-creator...'],
    ['install:abc', false, '正在安装技能...'],
    ['sync:a:global', false, '正在同步技能...'],
    ['other', false, '正在处理技能...'],
  ])('busy %s', (busy, saving, label) => expect(busyText(busy, saving, null, false)).toBe(label));
  it('names the reload when nothing else runs', () => {
    expect(busyText(null, false, null, true)).toBe('正在应用技能变更...');
    expect(busyText(null, false, null, false)).toBeNull();
  });
});
