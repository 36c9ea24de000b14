// Small part and message builders for the timeline tests.
import type { StreamPart } from '../../workspace/events/message-folds';
import type { TimelineMessage } from './message-plans';

let counter = 0;
const nextId = () => `p${String(++counter).padStart(3, '0')}`;

export const text = (value: string, extra: object = {}): StreamPart => ({ id: nextId(), type: 'text', text: value, ...extra });
export const reasoning = (value: string): StreamPart => ({ id: nextId(), type: 'reasoning', text: value });
export const tool = (name: string, status = 'completed', input: object = {}, extra: object = {}): StreamPart => ({
  id: nextId(),
  type: 'tool',
  tool: name,
  state: { status, input, ...extra },
});
export const part = (type: string, extra: object = {}): StreamPart => ({ id: nextId(), type, ...extra });

export function message(id: string, parts: StreamPart[], options: { role?: string; done?: boolean } = {}): TimelineMessage {
  const role = options.role ?? 'assistant';
  const done = options.done ?? role === 'user';
  return { info: { id, role, time: done ? { created: 1, completed: 2 } : { created: 1 } }, parts };
}
