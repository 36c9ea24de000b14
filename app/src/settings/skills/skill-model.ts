// Skills as the settings section shows them: front matter, the installed
// lists of each scope, the annotated market, search, categories, and the
// checks on names before anything is sent.
import { unsafeNameReason } from '@/lib/safe-path';

export type SkillScope = 'project' | 'global';

export interface InstalledSkill {
  name: string;
  description: string;
  path: string;
  category: string;
  scope: SkillScope;
  trigger: string;
  createdAt?: number;
  updatedAt?: number;
}

export interface MarketSkillItem {
  id: string;
  slug: string;
  name: string;
  description: string;
  category: string;
  installCount: number;
  latestVersion: string;
  beforeUsingSummary: string;
  createdAt?: number;
  updatedAt?: number;
}

export interface AnnotatedMarketSkill extends MarketSkillItem {
  installedInWorkspace: boolean;
  installedInGlobal: boolean;
  installed: boolean;
}

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');
const time = (value: unknown): number | undefined => {
  if (typeof value === 'number' && Number.isFinite(value)) return value;
  const parsed = typeof value === 'string' ? Date.parse(value) : NaN;
  return Number.isFinite(parsed) ? parsed : undefined;
};

const unquote = (value: string) => value.trim().replace(/^["']/, '').replace(/["']$/, '');

export function parseSkillFrontmatter(content: string): { name: string; description: string } {
  const lines = content.trim().split(/\r?\n/);
  const out = { name: '', description: '' };
  if (lines[0]?.trim() !== '---') return out;
  const end = lines.findIndex((line, i) => i > 0 && line.trim() === '---');
  if (end < 0) return out;
  for (const line of lines.slice(1, end)) {
    const match = /^(name|description):(.*)$/.exec(line);
    if (match && !out[match[1] as 'name' | 'description']) out[match[1] as 'name' | 'description'] = unquote(match[2]);
  }
  return out;
}

/** The name unchanged, or an error naming why it cannot be a skill's folder. */
export function checkSkillName(raw: string, what = '技能名称'): string {
  const name = raw.trim();
  const reason = unsafeNameReason(name);
  if (reason || name.includes('..')) throw new Error(`${what} "${name}" 无效：不能为空，也不能包含 ".."、路径分隔符或盘符。`);
  return name;
}

const inFolder = (path: string, scope: SkillScope) => {
  const p = path.replace(/\\/g, '/');
  return scope === 'project'
    ? p.startsWith('.opencode/skills/') || p.includes('/.opencode/skills/')
    : p.startsWith('~/.config/opencode/skills/') || p.includes('/.config/opencode/skills/');
};

const newestFirst = (a: { name: string; updatedAt?: number; createdAt?: number }, b: typeof a) =>
  (b.updatedAt ?? b.createdAt ?? 0) - (a.updatedAt ?? a.createdAt ?? 0) || a.name.localeCompare(b.name);

export function categoryIndex(market: MarketSkillItem[]): Map<string, string> {
  const index = new Map<string, string>();
  for (const skill of market) {
    if (!skill.category) continue;
    if (skill.slug) index.set(skill.slug, skill.category);
    if (skill.name) index.set(skill.name, skill.category);
  }
  return index;
}

/** Installed skills of both scopes: the server's (in their scope's folder) or, without one, OpenCode's. */
export function listManagedSkills(managed: unknown[] | null, runtime: unknown[], categories: Map<string, string>): InstalledSkill[] {
  if (managed) {
    return managed
      .flatMap((raw): InstalledSkill[] => {
        const item = (raw ?? {}) as Record<string, unknown>;
        const scope: SkillScope = item.scope === 'global' ? 'global' : 'project';
        const name = text(item.name);
        const path = text(item.path);
        if (!name || !inFolder(path, scope)) return [];
        const updatedAt = time(item.updatedAt);
        const createdAt = time(item.createdAt);
        return [{ name, description: text(item.description), path, scope, trigger: text(item.trigger), category: categories.get(name) ?? '', updatedAt, createdAt }];
      })
      .sort(newestFirst);
  }
  return runtime.flatMap((raw): InstalledSkill[] => {
    const item = (raw ?? {}) as Record<string, unknown>;
    const name = text(item.name);
    if (!name) return [];
    return [{ name, description: text(item.description), path: text(item.location), scope: 'project', trigger: '', category: categories.get(name) ?? '' }];
  });
}

export function toMarketSkill(raw: unknown): MarketSkillItem | null {
  const item = (raw ?? {}) as Record<string, unknown>;
  const id = text(item.id);
  if (!id) return null;
  const count = Number(item.installCount ?? item.installs ?? 0);
  return {
    id,
    slug: text(item.slug),
    name: text(item.name) || text(item.slug) || id,
    description: text(item.description) || text(item.summary),
    category: text(item.category),
    installCount: Number.isFinite(count) ? count : 0,
    latestVersion: text(item.latestVersion),
    beforeUsingSummary: text(item.beforeUsingSummary),
    createdAt: time(item.createdAt),
    updatedAt: time(item.updatedAt),
  };
}

export function annotateMarketSkills(market: MarketSkillItem[], installed: InstalledSkill[]): AnnotatedMarketSkill[] {
  const names = { project: new Set<string>(), global: new Set<string>() };
  for (const skill of installed) names[skill.scope].add(skill.name);
  const has = (set: Set<string>, s: MarketSkillItem) => (s.slug !== '' && set.has(s.slug)) || set.has(s.name);
  return market
    .map((skill) => {
      const installedInWorkspace = has(names.project, skill);
      const installedInGlobal = has(names.global, skill);
      return { ...skill, installedInWorkspace, installedInGlobal, installed: installedInWorkspace || installedInGlobal };
    })
    .sort((a, b) => (b.createdAt ?? b.updatedAt ?? 0) - (a.createdAt ?? a.updatedAt ?? 0) || a.name.localeCompare(b.name));
}

const hit = (needle: string, fields: string[]) => !needle || fields.some((field) => field.toLowerCase().includes(needle));

export function filterInstalled(skills: InstalledSkill[], search: string): InstalledSkill[] {
  const needle = search.trim().toLowerCase();
  if (!needle) return skills;
  return skills.filter((s) => hit(needle, [s.name, s.description, s.category, s.scope, s.trigger, s.path]));
}

export function filterMarket<T extends MarketSkillItem>(skills: T[], search: string): T[] {
  const needle = search.trim().toLowerCase();
  if (!needle) return skills;
  return skills.filter((s) => hit(needle, [s.name, s.description, s.slug, s.category, s.beforeUsingSummary, s.latestVersion]));
}

export function categoryParts(category: string, market = false): string[] {
  return category
    .split(/[,，]/)
    .map((part) => part.trim())
    .filter((part) => part && !(market && part === '未分类'));
}

export function busyText(busy: string | null, saving: boolean, reloadLabel: string | null, reloading: boolean): string | null {
  if (saving) return '正在保存技能...';
  if (busy) {
    if (busy.startsWith('edit:') || busy.startsWith('detail:')) return '正在加载技能...';
    if (busy === 'install:skill-creator') return '正在安装 skill-creator...';
    if (busy.startsWith('install:')) return '正在安装技能...';
    if (busy.startsWith('delete:')) return '正在移除技能...';
    if (busy.startsWith('sync:')) return '正在同步技能...';
    if (busy.startsWith('update:')) return '正在更新技能...';
    return '正在处理技能...';
  }
  return reloading ? reloadLabel || '正在应用技能变更...' : null;
}

export const scopeWord = (scope: SkillScope) => (scope === 'global' ? '全局' : '工作区');

export interface SavePlan {
  name: string;
  description: string;
  /** A question to ask first, or null when the save can go ahead. */
  confirm: string | null;
  /** The skill's text as the editor opened it, under its own name: nothing to write. */
  unchanged: boolean;
}

/**
 * What a save writes: the front matter's name, else the edited skill's
 * name; a question when that would rename the edited skill or overwrite
 * another skill of the scope.
 */
export function planSkillSave(content: string, editedName: string | null, existing: Set<string>, opened: string | null = null): SavePlan {
  if (!content.trim()) throw new Error('技能内容不能为空。');
  const front = parseSkillFrontmatter(content);
  const name = checkSkillName(front.name || editedName || '');
  let confirm: string | null = null;
  if (name !== editedName && existing.has(name)) confirm = `已存在名为 ${name} 的技能，保存会覆盖它。`;
  else if (editedName && name !== editedName) confirm = `名称从 ${editedName} 改为 ${name}，将保存为新的技能 ${name}（${editedName} 保留）。`;
  const unchanged = editedName !== null && name === editedName && opened !== null && content === opened;
  return { name, description: front.description, confirm, unchanged };
}
