// How a tool's text result is drawn. Most tools answer with what a program
// printed (command output, file lists, search hits): its line breaks and
// columns are the content, and markdown would join lines and swallow
// spacing. A few tools answer with prose written as markdown.
import { textOf, trimmedText } from '@/workspace/events/stream-event';
import type { StreamPart } from '@/workspace/events/message-folds';
import { recordOf } from '@/messages/timeline/text-utils';

export type ToolOutputKind = 'markdown' | 'text';

type InputRule = (input: Record<string, unknown>) => ToolOutputKind;

/** Tools whose string result is markdown (a sub-agent's answer, a skill's text, a page fetched as markdown). */
const MARKDOWN_OUTPUT: Readonly<Record<string, ToolOutputKind | InputRule>> = {
  task: 'markdown',
  skill: 'markdown',
  // webfetch answers markdown unless asked for plain text or HTML.
  webfetch: (input) => {
    const format = trimmedText(input.format).toLowerCase();
    return format === '' || format === 'markdown' ? 'markdown' : 'text';
  },
};

export function toolOutputKind(part: StreamPart): ToolOutputKind {
  const rule = MARKDOWN_OUTPUT[textOf(part.tool).trim().toLowerCase()];
  if (!rule) return 'text';
  return typeof rule === 'function' ? rule(recordOf(recordOf(part.state).input)) : rule;
}
