// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { messageNotice } from '@/messages/timeline/error-notices';
import { message, part, reasoning, text, tool } from '@/messages/timeline/fixtures';
import { buildMessagePlans } from '@/messages/timeline/message-plans';
import { sessionRunEnded, settleLostReplies } from './lost-replies';

const state = (runStateSynced: boolean, statuses: Record<string, string> = {}, activeRunSessionId: string | null = null) =>
  ({ runStateSynced, sessionStatusById: statuses, composer: { activeRunSessionId } }) as Parameters<typeof sessionRunEnded>[0];

describe('replies lost with their engine', () => {
  it.each<[string, ReturnType<typeof state>, boolean]>([
    ['the run state is read and the session has no run', state(true), true],
    ['not read yet (a page loaded while a reply streams)', state(false), false],
    ['the engine reports the session busy', state(true, { s1: 'busy' }), false],
    ['this window just sent to it', state(true, {}, 's1'), false],
    ['another session runs', state(true, { s2: 'busy' }, 's2'), true],
    ['the session stopped in error', state(true, { s1: 'error' }), true],
  ])('ended: %s', (_name, input, want) => {
    expect(sessionRunEnded(input, 's1')).toBe(want);
  });

  it('shows each unfinished reply as stopped, and keeps every other message and the copies themselves from one call to the next', () => {
    const user = message('u1', [text('hi')], { role: 'user' });
    const lost = message('a1', [text('The answer was'), tool('bash', 'running')]);
    const done = message('a2', [text('ok')], { done: true });
    const emptyLost = message('a3', []);
    const list = [user, lost, done, emptyLost];
    const settled = settleLostReplies(list);
    expect(settled).not.toBe(list);
    expect(settled[0]).toBe(user);
    expect(settled[2]).toBe(done);
    expect(settled[1].parts).toBe(lost.parts);
    expect(settleLostReplies(list)[1]).toBe(settled[1]);
    // Nothing streams any more: no run status, no footer, and each lost reply has the stopped notice.
    const plans = buildMessagePlans({ messages: settled, showThinking: true, suppressQuestion: false, sessionId: 's1' });
    expect(plans.latestStreamingMessageId).toBeNull();
    expect(plans.runStatus).toBeNull();
    expect(plans.footerToolParts).toEqual([]);
    // The last reply ended before it held anything: its prompt was never answered, and can be sent again.
    expect([settled[1], settled[3]].map((m) => messageNotice(m)?.text)).toEqual(['已停止回复', '未得到回复']);
    expect(messageNotice(settled[3])?.resend).toBe('u1');
    // The originals are left as OpenCode has them.
    expect(lost.info.time).toEqual({ created: 1 });
    expect('error' in lost.info).toBe(false);
  });

  // A prompt whose engine ended before OpenCode asked the model: stored, and nothing after it.
  const prompt = (id: string) => message(id, [text(`prompt ${id}`)], { role: 'user' });
  it.each<[string, () => ReturnType<typeof message>[], boolean, [string, string | undefined] | null]>([
    ['a prompt with no reply at all', () => [prompt('u1'), message('a1', [text('ok')], { done: true }), prompt('u2')], false, ['未得到回复', 'u2']],
    ['a reply that ended before it held anything but its start', () => [prompt('u1'), message('a1', [part('step-start')])], false, ['未得到回复', 'u1']],
    ['a reply that ended holding reasoning only', () => [prompt('u1'), message('a1', [reasoning('thinking about it')])], false, ['已停止回复', undefined]],
    ['a reply that ended with a tool call', () => [prompt('u1'), message('a1', [tool('bash', 'running')])], false, ['已停止回复', undefined]],
    ['a prompt with no reply while another prompt of this window is on its way there', () => [prompt('u1')], true, null],
    ['an empty reply while another prompt is on its way there', () => [prompt('u1'), message('a1', [])], true, ['已停止回复', undefined]],
  ])('the last message, %s', (_, list, prompting, want) => {
    const messages = list();
    const settled = settleLostReplies(messages, prompting);
    const last = settled[settled.length - 1];
    const notice = messageNotice(last);
    expect(notice ? [notice.text, notice.resend] : null).toEqual(want);
    // nothing shows as waiting for a reply any more
    expect(buildMessagePlans({ messages: settled, showThinking: false, suppressQuestion: false, sessionId: 's1' }).runStatus).toBeNull();
    expect(settleLostReplies(messages, prompting)[settled.length - 1]).toBe(last);
  });

  it('answers the list itself when no reply is unfinished', () => {
    const list = [message('u1', [text('hi')], { role: 'user' }), message('a1', [text('ok')], { done: true })];
    expect(settleLostReplies(list)).toBe(list);
  });
});
