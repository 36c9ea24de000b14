// Values a tool call's details are drawn from.
import type { StreamPart } from '@/workspace/events/message-folds';
import { isRecord, textOf, trimmedText, type Props } from '@/workspace/events/stream-event';
import { describeStepPart } from '@/messages/timeline/step-describe';
import { recordOf, titleCase } from '@/messages/timeline/text-utils';

export const toolStateOf = (part: StreamPart): Props => recordOf(part.state);
export const toolNameOf = (part: StreamPart) => textOf(part.tool);
export const toolStatusOf = (part: StreamPart) => trimmedText(toolStateOf(part).status).toLowerCase();

/** The line a tool call is headed by. */
export function toolDisplayTitle(part: StreamPart): string {
  return describeStepPart(part).title || trimmedText(toolStateOf(part).title) || toolNameOf(part);
}

export const isQuestionTool = (part: StreamPart) => part.type === 'tool' && toolNameOf(part).trim().toLowerCase() === 'question';

export interface ToolSource {
  url: string;
  title: string;
}

export function toolSources(state: Props): ToolSource[] {
  const metadata = recordOf(state.metadata);
  const sources = Array.isArray(metadata.sources) ? metadata.sources : [];
  return sources.flatMap((entry) => {
    if (!isRecord(entry)) return [];
    const url = trimmedText(entry.url) || trimmedText(entry.href);
    return url ? [{ url, title: trimmedText(entry.title) || url }] : [];
  });
}

export interface SubagentLink {
  sessionId: string;
  label: string;
}

export function subagentLink(part: StreamPart): SubagentLink | null {
  if (toolNameOf(part).trim().toLowerCase() !== 'task') return null;
  const state = toolStateOf(part);
  const metadata = recordOf(state.metadata);
  const sessionId = trimmedText(metadata.sessionId) || trimmedText(metadata.sessionID) || trimmedText(state.sessionId) || trimmedText(state.sessionID);
  if (!sessionId) return null;
  const input = recordOf(state.input);
  const type = trimmedText(input.subagent_type);
  return { sessionId, label: trimmedText(input.description) || (type ? `${titleCase(type)} task` : 'Subagent session') };
}

export const hasValue = (value: unknown) =>
  value !== undefined && value !== null && !(typeof value === 'string' && !value.trim()) && !(isRecord(value) && Object.keys(value).length === 0);
