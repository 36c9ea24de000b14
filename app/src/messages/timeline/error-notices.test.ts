import { describe, expect, it } from 'vitest';

import type { ErrorTurn } from '@/core/store/app-store';
import { buildErrorNotices, errorHint, placeErrorNotices } from './error-notices';
import { message, text } from './fixtures';
import type { TimelineMessage } from './message-plans';
import { buildMessagePlans } from './message-plans';
import { buildTimelineBlocks } from './timeline-blocks';

const at = (m: TimelineMessage, created: number, extra: object = {}) => ({ ...m, info: { ...m.info, time: { ...m.info.time, created }, ...extra } }) as TimelineMessage;
const turn = (id: string, time: number, textValue: string, kind = 'stream', afterMessageID: string | null = null): ErrorTurn => ({ id, text: textValue, afterMessageID, time, kind });

const conversation = [
  at(message('u1', [text('first question')], { role: 'user' }), 10),
  at(message('a1', [text('first answer')], { done: true }), 20),
  at(message('u2', [text('second question')], { role: 'user' }), 30),
];
const failedReply = at(message('a2', [], { done: true }), 40, { error: { name: 'APIError', data: { message: 'The fake model failed on purpose.' } } });
const aborted = at(message('a2', [], { done: true }), 40, { error: { name: 'MessageAbortedError', data: {} } });

const notices = (messages: TimelineMessage[], turns: ErrorTurn[] = []) => buildErrorNotices(messages, turns).map((n) => [n.id, n.afterMessageID, n.text]);

describe('buildErrorNotices', () => {
  it.each([
    ['an assistant message that failed', [...conversation, failedReply], [], [['reply-error:a2', 'a2', 'The fake model failed on purpose.']]],
    ['a stopped reply is marked as stopped, not failed', [...conversation, aborted], [], [['reply-stopped:a2', 'a2', '已停止回复']]],
    ['a stream failure with no reply follows the newest message of its time', conversation, [turn('t1', 35, 'Model not found: ghost/none')], [['t1', 'u2', 'Model not found: ghost/none']]],
    ['a stream failure that the failed reply also records shows once', [...conversation, failedReply], [turn('t1', 45, 'The fake model failed on purpose.')], [['reply-error:a2', 'a2', 'The fake model failed on purpose.']]],
    ['a failure of an earlier turn stays in its place', conversation, [turn('t1', 25, 'quota')], [['t1', 'a1', 'quota']]],
    ['a failed send of a new session follows nothing', [], [turn('t1', 5, 'Failed to fetch', 'send')], [['t1', null, 'Failed to fetch']]],
    ['request time-outs are left to their own report', conversation, [turn('t1', 35, 'Request timed out.', 'request-timeout')], []],
  ])('%s', (_name, messages, turns, want) => {
    expect(notices(messages as TimelineMessage[], turns as ErrorTurn[])).toEqual(want);
  });
});

describe('placeErrorNotices', () => {
  const place = (messages: TimelineMessage[], turns: ErrorTurn[]) => {
    const plans = buildMessagePlans({ messages, sessionId: 's', activeRunSessionId: null, showThinking: true, suppressQuestion: false }).messagePlans;
    const placed = placeErrorNotices(buildTimelineBlocks(plans), messages, buildErrorNotices(messages, turns));
    return Object.fromEntries([...placed].map(([key, list]) => [key, list.map((n) => n.id)]));
  };

  it.each([
    ['the newest failure goes at the end', [...conversation, failedReply], [], { end: ['reply-error:a2'] }],
    ['a failure in the middle follows its message', [...conversation], [turn('t1', 25, 'quota')], { 'm:a1': ['t1'] }],
    ['a reply without parts in the middle follows the row before it', [conversation[0], failedReply, at(message('u3', [text('again')], { role: 'user' }), 50)], [], { 'm:u1': ['reply-error:a2'] }],
    ['a failure before any rendered row goes first', [at(message('u0', [], { role: 'user' }), 1), ...conversation], [turn('t1', 5, 'boom')], { start: ['t1'] }],
  ])('%s', (_name, messages, turns, want) => {
    expect(place(messages as TimelineMessage[], turns as ErrorTurn[])).toEqual(want);
  });
});

describe('errorHint', () => {
  it.each([
    ['Model not found: ghost/none', 'ProviderModelNotFoundError', /换一个模型/],
    ['ENOENT: no such file or directory, open /gone', '', /工作区文件夹不存在/],
    ['Incorrect API key provided', 'APIError', /API 密钥/],
    ['Failed to fetch', '', /重新发送/],
    ['something odd', '', /重新发送消息/],
  ])('%s', (textValue, name, want) => {
    expect(errorHint(textValue, name)).toMatch(want);
  });
});
