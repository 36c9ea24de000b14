// The words of the template panel and of its toasts.
import type { BlueprintStarter } from './blueprint';

export const plural = (count: number, word: string) => `${count} ${word}${count === 1 ? '' : 's'}`;

/** The success toast of a materialisation, by what it created and reused. */
export function materializeToastText(created: number, existing: number): string {
  if (created > 0 && existing > 0) return `已准备 ${created} 个新的模板会话，并复用了 ${existing} 个。`;
  if (created > 0) return `已准备 ${created} 个模板会话。`;
  if (existing > 0) return `已打开 ${existing} 个现有模板会话。`;
  return '模板会话已就绪。';
}

const starterDescriptions = {
  prompt: 'Prefill the composer with the template prompt.',
  session: 'Create a new session from this starter.',
  provider: 'Open provider auth and connect OpenAI for this workspace.',
  other: 'Run the starter action.',
} as const;

const starterBadges = { prompt: 'Prompt', session: 'Session', provider: 'Provider', other: 'Starter' } as const;

function starterClass(starter: BlueprintStarter): keyof typeof starterBadges {
  if (starter.kind === 'prompt' || starter.kind === 'session') return starter.kind;
  if (starter.kind === 'action' && starter.action === 'connect-openai') return 'provider';
  return 'other';
}

export const starterDescription = (starter: BlueprintStarter) => starter.description ?? starterDescriptions[starterClass(starter)];
export const starterBadge = (starter: BlueprintStarter) => starterBadges[starterClass(starter)];
export const starterTitle = (starter: BlueprintStarter, position: number) => starter.title ?? `Starter ${position}`;

export function templateMessagesText(count: number): string {
  return count > 0 ? plural(count, 'starter message') : 'Empty starter session';
}
