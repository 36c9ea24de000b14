// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { message, part, reasoning, text, tool } from './fixtures';
import { buildMessagePlans, type MessagePlansInput, type TimelineMessage } from './message-plans';

const plans = (messages: TimelineMessage[], extra: Partial<MessagePlansInput> = {}) =>
  buildMessagePlans({ messages, showThinking: true, suppressQuestion: false, ...extra });

describe('buildMessagePlans', () => {
  it('moves running tools of the newest unfinished reply to the footer and back inline once done', () => {
    const running = tool('bash', 'running', { command: 'npm test' });
    const streaming = message('a2', [text('hi'), running]);
    const result = plans([message('u1', [text('go')], { role: 'user' }), streaming]);
    expect(result.latestStreamingMessageId).toBe('a2');
    expect(result.footerToolParts).toEqual([running]);
    expect(result.messagePlans[1].inlineParts.map((p) => p.type)).toEqual(['text']);
    expect(result.runStatus).toEqual({ label: 'Run npm test', tone: 'responding' });

    const done = plans([message('a2', [text('hi'), running], { done: true })]);
    expect(done.footerToolParts).toEqual([]);
    expect(done.messagePlans[0].inlineParts).toHaveLength(2);
    expect(done.runStatus).toBeNull();
  });

  it('only the newest unfinished reply has a footer', () => {
    const older = message('a1', [tool('bash', 'running')]);
    const newer = message('a2', [text('x')]);
    const result = plans([older, newer]);
    expect(result.messagePlans[0].footerToolParts).toEqual([]);
    expect(result.messagePlans[0].inlineParts).toHaveLength(1);
  });

  it('drops synthetic and ignored parts and parts without a render kind', () => {
    const result = plans([message('a1', [text('s', { synthetic: true }), text('i', { ignored: true }), part('step-start'), text('ok'), reasoning('r')], { done: true })], { showThinking: false });
    expect(result.messagePlans[0].baseParts).toHaveLength(3);
    expect(result.messagePlans[0].inlineParts.map((p) => p.text)).toEqual(['ok']);
  });

  it('hides question tools of the streaming reply while a question is pending, and then shows no sending status', () => {
    const result = plans([message('a1', [tool('Question', 'running')])], { suppressQuestion: true });
    expect(result.messagePlans[0].baseParts).toEqual([]);
    expect(result.runStatus).toBeNull();
  });
});

describe('run status', () => {
  const streaming = (...parts: ReturnType<typeof text>[]) => [message('a1', parts)];
  it.each<[string, TimelineMessage[], Partial<MessagePlansInput>, object | null]>([
    ['nothing streams', [message('a1', [text('x')], { done: true })], {}, null],
    ['run of this session before a reply exists', [], { sessionId: 's', activeRunSessionId: 's' }, { label: '发送中', tone: 'sending' }],
    ['empty reply', streaming(), {}, { label: '发送中', tone: 'sending' }],
    ['reasoning while thinking is shown', streaming(reasoning('r')), {}, null],
    ['reasoning while hidden', streaming(reasoning('r')), { showThinking: false }, { label: '思考中', tone: 'thinking' }],
    ['text under way', streaming(text('hello')), {}, null],
    ['blank text', streaming(text('  ')), {}, { label: '回复中', tone: 'responding' }],
    ['finished tool last', streaming(tool('read', 'completed', { filePath: 'a/b.ts' })), {}, { label: 'Reviewed b.ts', tone: 'responding' }],
    ['third retry', streaming(part('retry', { attempt: 3 })), {}, { label: '第 3 次重试', tone: 'responding' }],
    ['first retry', streaming(part('retry', { attempt: 1 })), {}, { label: '重试中', tone: 'responding' }],
    ['other part', streaming(part('file', { filename: 'a' })), {}, { label: '回复中', tone: 'responding' }],
  ])('%s', (_name, messages, extra, want) => {
    expect(plans(messages, extra).runStatus).toEqual(want);
  });
});
