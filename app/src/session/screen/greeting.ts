import type { SessionEmptyStateText } from '@/messages/timeline/chat-message-list-props';

/** The greeting of a new conversation, with the signed-in user's name or "朋友". */
export function emptyStateGreeting(displayName: string | null | undefined): SessionEmptyStateText {
  const name = typeof displayName === 'string' && displayName.trim() ? displayName.trim() : '朋友';
  return {
    title: `下午好，${name}`,
    subtitle: '描述你的目标，我帮你完成',
    hint: '输入任务，或使用 / 查找命令、@ 引用文件与 Agents。',
  };
}
