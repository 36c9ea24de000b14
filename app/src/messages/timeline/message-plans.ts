// Which parts a message shows inline, which running tool calls of the
// streaming reply move to the footer, and the one-line run status.
import type { StreamMessage, StreamPart } from '../../workspace/events/message-folds';
import { describeStepPart } from './step-describe';
import { recordOf } from './text-utils';

export interface TimelineMessage extends StreamMessage {
  command?: { command?: string; arguments?: string; display?: string; source?: string };
}

export type RenderKind = 'agent' | 'system' | 'file' | 'commit' | 'reasoning' | 'checkpoint' | 'task' | 'text' | 'tool';

const renderKinds: Record<string, RenderKind> = {
  agent: 'agent',
  compaction: 'system',
  file: 'file',
  patch: 'commit',
  reasoning: 'reasoning',
  retry: 'system',
  snapshot: 'checkpoint',
  subtask: 'task',
  text: 'text',
  tool: 'tool',
};

/** How a part is drawn, or null when it is never shown (reasoning only while thinking is shown). */
export function renderKindOf(part: StreamPart, showThinking: boolean): RenderKind | null {
  const kind = renderKinds[String(part.type)] ?? null;
  return kind === 'reasoning' && !showThinking ? null : kind;
}

export interface MessagePlan {
  message: TimelineMessage;
  baseParts: StreamPart[];
  footerToolParts: StreamPart[];
  inlineParts: StreamPart[];
}

export type RunTone = 'sending' | 'thinking' | 'responding';
export interface RunStatus {
  label: string;
  tone: RunTone;
}

export interface MessagePlansResult {
  footerToolParts: StreamPart[];
  latestStreamingMessageId: string | null;
  messagePlans: MessagePlan[];
  runStatus: RunStatus | null;
}

export interface MessagePlansInput {
  messages: readonly TimelineMessage[];
  sessionId?: string | null;
  activeRunSessionId?: string | null;
  showThinking: boolean;
  suppressQuestion: boolean;
}

const isAssistant = (message: StreamMessage) => message.info.role !== 'user';
export const isUnfinishedAssistant = (message: StreamMessage) => isAssistant(message) && typeof message.info.time?.completed !== 'number';
const toolStatus = (part: StreamPart) => String(recordOf(part.state).status ?? '').trim().toLowerCase();
const isFooterEligible = (part: StreamPart) => part.type === 'tool' && ['pending', 'running', ''].includes(toolStatus(part));
const isQuestionTool = (part: StreamPart) => part.type === 'tool' && String(part.tool ?? '').trim().toLowerCase() === 'question';

/** The flags that shape every message's plan. */
export type PlanFlags = Pick<MessagePlansInput, 'showThinking' | 'suppressQuestion'>;

/** One message's plan; `isLatest`: the unfinished reply the run streams into. */
export function planMessage(message: TimelineMessage, isLatest: boolean, flags: PlanFlags): MessagePlan {
  const baseParts = message.parts.filter(
    (part) => part.synthetic !== true && part.ignored !== true && !(flags.suppressQuestion && isLatest && isQuestionTool(part)),
  );
  const footerToolParts = isLatest ? baseParts.filter(isFooterEligible) : [];
  const inlineParts = baseParts.filter((part) => !(footerToolParts.length && isFooterEligible(part)) && renderKindOf(part, flags.showThinking) !== null);
  return { message, baseParts, footerToolParts, inlineParts };
}

/** The index of the newest unfinished assistant message, or -1; looks from the end, where it lies. */
export function latestUnfinishedIndex(messages: readonly TimelineMessage[]): number {
  for (let i = messages.length - 1; i >= 0; i--) if (isUnfinishedAssistant(messages[i])) return i;
  return -1;
}

export function buildMessagePlans(input: MessagePlansInput): MessagePlansResult {
  const { messages } = input;
  const latestIndex = latestUnfinishedIndex(messages);
  const messagePlans = messages.map((message, i) => planMessage(message, i === latestIndex, input));
  const latestPlan = latestIndex < 0 ? null : messagePlans[latestIndex];
  return {
    footerToolParts: latestPlan?.footerToolParts ?? [],
    latestStreamingMessageId: latestPlan?.message.info.id ?? null,
    messagePlans,
    runStatus: runStatusFor(latestPlan, input),
  };
}

const toolLabel = (part: StreamPart) => describeStepPart(part).title || String(recordOf(part.state).title ?? '') || String(part.tool ?? '');

export function runStatusFor(plan: MessagePlan | null, input: Omit<MessagePlansInput, 'messages'>): RunStatus | null {
  const runningHere = Boolean(input.sessionId) && input.sessionId === input.activeRunSessionId;
  if (!plan && !runningHere) return null;
  if (plan?.footerToolParts.length) return { label: toolLabel(plan.footerToolParts[plan.footerToolParts.length - 1]), tone: 'responding' };
  if (!plan) return { label: '发送中', tone: 'sending' };
  const last = plan.baseParts[plan.baseParts.length - 1];
  if (!last) return input.suppressQuestion ? null : { label: '发送中', tone: 'sending' };
  switch (last.type) {
    case 'reasoning':
      return input.showThinking ? null : { label: '思考中', tone: 'thinking' };
    case 'text':
      return typeof last.text === 'string' && last.text.trim() ? null : { label: '回复中', tone: 'responding' };
    case 'tool':
      return { label: describeStepPart(last).title || '执行中', tone: 'responding' };
    case 'retry': {
      const attempt = typeof last.attempt === 'number' ? last.attempt : 0;
      return { label: attempt > 1 ? `第 ${attempt} 次重试` : '重试中', tone: 'responding' };
    }
    default:
      return { label: '回复中', tone: 'responding' };
  }
}
