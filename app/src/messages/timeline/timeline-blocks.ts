// A message's parts grouped for drawing (merged text, standalone cards, step
// groups), step-only messages joined into clusters, and step groups cut into
// chunks of like steps.
import type { StreamPart } from '../../workspace/events/message-folds';
import type { MessagePlan, TimelineMessage } from './message-plans';

export type PartGroup =
  | { kind: 'text'; mode: 'grouped-text'; part: { type: 'text'; text: string }; textValue: string }
  | { kind: 'text'; mode: 'part'; part: StreamPart }
  | { kind: 'steps'; id: string; parts: StreamPart[]; mode: 'exploration' };

export type StepsGroup = Extract<PartGroup, { kind: 'steps' }>;

const STANDALONE = new Set(['agent', 'compaction', 'file', 'patch', 'retry', 'snapshot', 'subtask']);

export function groupMessageParts(parts: readonly StreamPart[], messageId: string): PartGroup[] {
  const groups: PartGroup[] = [];
  let text: string | null = null;
  let steps: StreamPart[] = [];
  let stepIndex = 0;
  const flushText = () => {
    if (text) groups.push({ kind: 'text', mode: 'grouped-text', part: { type: 'text', text }, textValue: text });
    text = null;
  };
  const flushSteps = () => {
    if (steps.length) groups.push({ kind: 'steps', id: `steps-${messageId}-${stepIndex++}`, parts: steps, mode: 'exploration' });
    steps = [];
  };
  for (const part of parts) {
    if (part.type === 'text') {
      if (part.synthetic === true || part.ignored === true) continue;
      flushSteps();
      text = (text ?? '') + (typeof part.text === 'string' ? part.text : '');
    } else if (STANDALONE.has(String(part.type))) {
      flushSteps();
      flushText();
      groups.push({ kind: 'text', mode: 'part', part });
    } else if (part.type === 'tool' || part.type === 'reasoning') {
      flushText();
      steps.push(part);
    }
    // step-start and step-finish flush nothing: text on both sides of a step boundary merges.
  }
  flushText();
  flushSteps();
  return groups;
}

export type TimelineBlock =
  | { kind: 'message'; message: TimelineMessage; messageId: string; groups: PartGroup[]; isUser: boolean }
  | { kind: 'steps-cluster'; id: string; messageIds: string[]; anchorMessage: TimelineMessage; stepGroups: StepsGroup[]; isUser: boolean };

export function buildTimelineBlocks(plans: readonly MessagePlan[]): TimelineBlock[] {
  const blocks: TimelineBlock[] = [];
  for (const { message, inlineParts } of plans) {
    if (!inlineParts.length) continue;
    const id = message.info.id;
    const groups = groupMessageParts(inlineParts, id);
    if (!groups.length) continue;
    const isUser = message.info.role === 'user';
    if (groups.every((group) => group.kind === 'steps')) {
      const stepGroups = groups as StepsGroup[];
      const previous = blocks[blocks.length - 1];
      if (previous?.kind === 'steps-cluster' && previous.isUser === isUser) {
        blocks[blocks.length - 1] = {
          ...previous,
          messageIds: [...previous.messageIds, id],
          anchorMessage: message,
          stepGroups: [...previous.stepGroups, ...stepGroups],
        };
      } else {
        blocks.push({ kind: 'steps-cluster', id: stepGroups[0].id, messageIds: [id], anchorMessage: message, stepGroups, isUser });
      }
      continue;
    }
    blocks.push({ kind: 'message', message, messageId: id, groups, isUser });
  }
  return blocks;
}

export interface StepChunk {
  id: string;
  parts: StreamPart[];
  mode: StepsGroup['mode'];
}

const chunkKey = (part: StreamPart) =>
  part.type === 'reasoning' ? 'reasoning' : part.type === 'tool' ? `tool:${String(part.tool ?? '').trim().toLowerCase()}` : null;

/** Consecutive reasoning, and consecutive calls of one tool, share a chunk; anything else stands alone. */
export function chunkStepParts(parts: readonly StreamPart[], groupId: string, mode: StepsGroup['mode'] = 'exploration'): StepChunk[] {
  const chunks: StepChunk[] = [];
  let lastKey: string | null = null;
  for (const part of parts) {
    const key = chunkKey(part);
    if (key !== null && key === lastKey) chunks[chunks.length - 1].parts.push(part);
    else chunks.push({ id: `${groupId}:chunk:${chunks.length}`, parts: [part], mode });
    lastKey = key;
  }
  return chunks;
}
