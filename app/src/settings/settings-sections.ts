export const settingsSectionIds = ['general', 'extensions', 'automations', 'messaging', 'skills', 'advanced', 'recovery'] as const;
export type SettingsSectionId = (typeof settingsSectionIds)[number];

export interface SettingsSection {
  id: SettingsSectionId;
  label: string;
  navLabel: string;
  description: string;
  icon: 'settings-2' | 'boxes' | 'bot' | 'message-square-more' | 'sparkles' | 'sliders-horizontal' | 'rotate-ccw';
}

const section = (id: SettingsSectionId, label: string, description: string, icon: SettingsSection['icon']): SettingsSection => ({
  id,
  label,
  navLabel: label,
  description,
  icon,
});

export const settingsSections: Record<SettingsSectionId, SettingsSection> = {
  general: section('general', '基础', '访问权限、模型与上下文压缩。', 'settings-2'),
  extensions: section('extensions', '扩展', '管理 MCP 和插件，让工作区连接更多能力。', 'boxes'),
  automations: section('automations', '自动化', '管理定时任务和自动化模板。', 'bot'),
  messaging: section('messaging', '消息', '管理消息通道、身份和投递测试。', 'message-square-more'),
  skills: section('skills', '技能', '浏览、安装和管理可复用技能。', 'sparkles'),
  advanced: section('advanced', '高级', '运行时、重载、诊断和工作区配置。', 'sliders-horizontal'),
  recovery: section('recovery', '恢复', '修复缓存、重置状态并恢复配置。', 'rotate-ccw'),
};

export const primarySettingsSections: SettingsSectionId[] = ['general', 'automations', 'skills', 'extensions', 'messaging', 'advanced'];
export const secondarySettingsSections: SettingsSectionId[] = ['recovery'];

const ALIASES: Record<string, SettingsSectionId> = {
  appearance: 'general',
  identities: 'messaging',
  config: 'advanced',
  mcp: 'extensions',
  plugins: 'extensions',
  agents: 'general',
  commands: 'general',
  model: 'general',
};

export function normalizeSettingsSection(text: string | null | undefined): SettingsSectionId {
  const value = (text ?? '').trim().toLowerCase();
  if (ALIASES[value]) return ALIASES[value];
  return (settingsSectionIds as readonly string[]).includes(value) ? (value as SettingsSectionId) : 'general';
}

/**
 * general, advanced and recovery work without a workspace; every other
 * section is bound to one. "高级" holds the engine source and runtime, which
 * are what a user changes when the engine cannot start, so it never waits.
 */
export function sectionNeedsWorkspace(id: SettingsSectionId): boolean {
  return id !== 'general' && id !== 'advanced' && id !== 'recovery';
}

/** What the section's place shows: its body, or why it waits. */
export type SectionBodyState = 'body' | 'needs-workspace' | 'engine-starting' | 'engine-down';

export interface SectionBodyInput {
  hasWorkspace: boolean;
  connected: boolean;
  /** An engine reload or a workspace activation under way. */
  starting: boolean;
}

export function sectionBodyState(id: SettingsSectionId, { hasWorkspace, connected, starting }: SectionBodyInput): SectionBodyState {
  if (connected || id === 'advanced' || id === 'recovery') return 'body';
  if (!hasWorkspace) return sectionNeedsWorkspace(id) ? 'needs-workspace' : 'body';
  return starting ? 'engine-starting' : 'engine-down';
}
