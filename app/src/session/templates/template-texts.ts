// The words of the template panel and of its toasts.
import type { BlueprintStarter } from './blueprint';

export const templateTexts = {
  heading: '工作区模板',
  body: '此工作区附带可重复使用的模板会话。先准备一次，再打开想继续的那个。',
  prepared: '已准备',
  prepare: '准备模板会话',
  preparing: '正在准备…',
  run: '运行',
  ready: '已就绪',
  pending: '待准备',
  opensOnFirstLoad: '首次加载时打开',
  starters: '快速开始',
  sessions: '模板会话',
} as const;

export const readyCountText = (prepared: number, total: number) => `${prepared} / ${total} 已就绪`;
export const templateCountText = (count: number) => `${count} 个模板`;
export const templateSessionTitle = (title: string | null | undefined, position: number) => title ?? `模板会话 ${position}`;
export const openTemplateText = (title: string | null | undefined, position: number) => `打开${templateSessionTitle(title, position)}`;

/** The success toast of a materialisation, by what it created and reused. */
export function materializeToastText(created: number, existing: number): string {
  if (created > 0 && existing > 0) return `已准备 ${created} 个新的模板会话，并复用了 ${existing} 个。`;
  if (created > 0) return `已准备 ${created} 个模板会话。`;
  if (existing > 0) return `已打开 ${existing} 个现有模板会话。`;
  return '模板会话已就绪。';
}

const starterDescriptions = {
  prompt: '把模板提示词填入输入框。',
  session: '用这个模板新建一个会话。',
  provider: '打开提供方连接，为此工作区连接 OpenAI。',
  other: '运行这个快速开始操作。',
} as const;

const starterBadges = { prompt: '提示词', session: '会话', provider: '提供方', other: '快速开始' } as const;

function starterClass(starter: BlueprintStarter): keyof typeof starterBadges {
  if (starter.kind === 'prompt' || starter.kind === 'session') return starter.kind;
  if (starter.kind === 'action' && starter.action === 'connect-openai') return 'provider';
  return 'other';
}

export const starterDescription = (starter: BlueprintStarter) => starter.description ?? starterDescriptions[starterClass(starter)];
export const starterBadge = (starter: BlueprintStarter) => starterBadges[starterClass(starter)];
export const starterTitle = (starter: BlueprintStarter, position: number) => starter.title ?? `快速开始 ${position}`;

export function templateMessagesText(count: number): string {
  return count > 0 ? `${count} 条起始消息` : '没有起始消息的会话';
}
