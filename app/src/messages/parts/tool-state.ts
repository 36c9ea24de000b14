// Values a tool call's details are drawn from.
import type { StreamPart } from '@/workspace/events/message-folds';
import { isRecord, type Props } from '@/workspace/events/stream-event';
import { describeStepPart } from '@/messages/timeline/step-describe';
import { titleCase } from '@/messages/timeline/text-utils';

export const toolStateOf = (part: StreamPart): Props => (isRecord(part.state) ? part.state : {});
export const toolNameOf = (part: StreamPart) => (typeof part.tool === 'string' ? part.tool : '');
export const toolStatusOf = (part: StreamPart) => {
  const status = toolStateOf(part).status;
  return typeof status === 'string' ? status.trim().toLowerCase() : '';
};

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

/** The line a tool call is headed by. */
export function toolDisplayTitle(part: StreamPart): string {
  return describeStepPart(part).title || text(toolStateOf(part).title) || toolNameOf(part);
}

export const isQuestionTool = (part: StreamPart) => part.type === 'tool' && toolNameOf(part).trim().toLowerCase() === 'question';

export interface ToolSource {
  url: string;
  title: string;
}

export function toolSources(state: Props): ToolSource[] {
  const metadata = isRecord(state.metadata) ? state.metadata : {};
  const sources = Array.isArray(metadata.sources) ? metadata.sources : [];
  return sources.flatMap((entry) => {
    if (!isRecord(entry)) return [];
    const url = text(entry.url) || text(entry.href);
    return url ? [{ url, title: text(entry.title) || url }] : [];
  });
}

export interface SubagentLink {
  sessionId: string;
  label: string;
}

export function subagentLink(part: StreamPart): SubagentLink | null {
  if (toolNameOf(part).trim().toLowerCase() !== 'task') return null;
  const state = toolStateOf(part);
  const metadata = isRecord(state.metadata) ? state.metadata : {};
  const sessionId = text(metadata.sessionId) || text(metadata.sessionID) || text(state.sessionId) || text(state.sessionID);
  if (!sessionId) return null;
  const input = isRecord(state.input) ? state.input : {};
  const type = text(input.subagent_type);
  return { sessionId, label: text(input.description) || (type ? `${titleCase(type)} task` : 'Subagent session') };
}

export const hasValue = (value: unknown) =>
  value !== undefined && value !== null && !(typeof value === 'string' && !value.trim()) && !(isRecord(value) && Object.keys(value).length === 0);
