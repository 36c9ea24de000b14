import { describe, expect, it } from 'vitest';

import { message, reasoning, text, tool } from './fixtures';
import { buildMessagePlans, type TimelineMessage } from './message-plans';
import { reuseUnchangedBlocks } from './stable-blocks';
import { buildTimelineBlocks } from './timeline-blocks';

const blocksOf = (messages: TimelineMessage[], showThinking = true) =>
  buildTimelineBlocks(buildMessagePlans({ messages, showThinking, suppressQuestion: false }).messagePlans);

describe('reuseUnchangedBlocks', () => {
  const user = message('u1', [text('hi')], { role: 'user' });
  const steps = [message('a1', [tool('read')], { done: true }), message('a2', [tool('grep')], { done: true })];
  const reply = message('a3', [text('Hel')]);

  it('keeps every unchanged block and replaces only the one whose message changed', () => {
    const before = blocksOf([user, ...steps, reply]);
    const grown: TimelineMessage = { ...reply, parts: [{ ...reply.parts[0], text: 'Hello' }] };
    const after = reuseUnchangedBlocks(before, blocksOf([user, ...steps, grown]));
    expect(after.map((block, i) => block === before[i])).toEqual([true, true, false]);
  });

  it('replaces a block whose drawing changes though its message did not', () => {
    const thinking = message('a4', [reasoning('plan'), text('done')], { done: true });
    const before = blocksOf([thinking], true);
    const after = reuseUnchangedBlocks(before, blocksOf([thinking], false));
    expect(after[0]).not.toBe(before[0]);
  });

  it('replaces a cluster that gained a message', () => {
    const before = blocksOf(steps);
    const after = reuseUnchangedBlocks(before, blocksOf([...steps, message('a5', [tool('ls')], { done: true })]));
    expect(after).toHaveLength(1);
    expect(after[0]).not.toBe(before[0]);
    expect(after[0].kind === 'steps-cluster' && after[0].messageIds).toEqual(['a1', 'a2', 'a5']);
  });
});
