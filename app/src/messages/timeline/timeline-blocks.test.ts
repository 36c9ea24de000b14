// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { message, part, reasoning, text, tool } from './fixtures';
import { buildMessagePlans, type TimelineMessage } from './message-plans';
import { buildTimelineBlocks, chunkStepParts, groupMessageParts, type PartGroup } from './timeline-blocks';

const shape = (groups: PartGroup[]) =>
  groups.map((g) => (g.kind === 'steps' ? `${g.id}:[${g.parts.map((p) => p.tool ?? p.type).join(',')}]` : g.mode === 'grouped-text' ? `text:${g.textValue}` : `part:${g.part.type}`));

describe('groupMessageParts', () => {
  it.each([
    ['texts across a step boundary merge with nothing between', [text('Hello '), part('step-finish'), part('step-start'), text('world')], ['text:Hello world']],
    ['text, tools and reasoning', [text('a'), tool('read'), tool('read'), reasoning('r'), tool('bash'), text('b')], ['text:a', 'steps-m-0:[read,read,reasoning,bash]', 'text:b']],
    ['standalone parts split text and steps', [text('a'), part('file'), tool('grep'), part('patch'), tool('grep')], ['text:a', 'part:file', 'steps-m-0:[grep]', 'part:patch', 'steps-m-1:[grep]']],
    ['synthetic text is skipped', [text('x', { synthetic: true }), text('y')], ['text:y']],
    ['empty text adds no group', [text('')], []],
  ])('%s', (_name, parts, want) => {
    expect(shape(groupMessageParts(parts, 'm'))).toEqual(want);
  });
});

describe('chunkStepParts', () => {
  it('cuts text, tool A, tool A, reasoning, tool B into [A, A], [reasoning], [B]', () => {
    const parts = [tool('Read'), tool('read '), reasoning('x'), reasoning('y'), tool('bash'), part('subtask')];
    const chunks = chunkStepParts(parts, 'g');
    expect(chunks.map((c) => [c.id, c.parts.length])).toEqual([
      ['g:chunk:0', 2],
      ['g:chunk:1', 2],
      ['g:chunk:2', 1],
      ['g:chunk:3', 1],
    ]);
  });
});

const blocks = (messages: TimelineMessage[]) =>
  buildTimelineBlocks(buildMessagePlans({ messages, showThinking: true, suppressQuestion: false }).messagePlans).map((b) =>
    b.kind === 'message' ? `message:${b.messageId}` : `cluster:${b.id}:${b.messageIds.join('+')}:anchor=${b.anchorMessage.info.id}`,
  );

describe('buildTimelineBlocks', () => {
  const tools = (id: string) => message(id, [tool('read'), tool('grep')], { done: true });
  it.each([
    ['consecutive tool-only replies form one cluster', [tools('a1'), tools('a2')], ['cluster:steps-a1-0:a1+a2:anchor=a2']],
    ['a user message without renderable parts does not break it', [tools('a1'), message('u1', [part('step-start')], { role: 'user' }), tools('a2')], ['cluster:steps-a1-0:a1+a2:anchor=a2']],
    ['a text-bearing message does', [tools('a1'), message('a2', [text('x')], { done: true }), tools('a3')], ['cluster:steps-a1-0:a1:anchor=a1', 'message:a2', 'cluster:steps-a3-0:a3:anchor=a3']],
    ['user and assistant clusters stay apart', [tools('a1'), message('u1', [tool('read')], { role: 'user' })], ['cluster:steps-a1-0:a1:anchor=a1', 'cluster:steps-u1-0:u1:anchor=u1']],
    ['mixed message is a message block', [message('a1', [text('x'), tool('read')], { done: true })], ['message:a1']],
    ['empty list', [], []],
  ])('%s', (_name, messages, want) => {
    expect(blocks(messages)).toEqual(want);
  });

  it('merges the step groups of clustered messages in order', () => {
    const [cluster] = buildTimelineBlocks(buildMessagePlans({ messages: [tools('a1'), tools('a2')], showThinking: true, suppressQuestion: false }).messagePlans);
    expect(cluster.kind === 'steps-cluster' && cluster.stepGroups.map((g) => g.id)).toEqual(['steps-a1-0', 'steps-a2-0']);
  });
});
