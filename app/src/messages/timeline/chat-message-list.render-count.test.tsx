// A streaming reply re-renders its own row only: every earlier row keeps its
// block and props, so its memoised row skips the render, and the list around
// the rows (the virtualised timeline) does not render again either.
import { act, fireEvent, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('@/messages/parts', () => import('./parts-test-double'));
// The virtualised timeline calls the virtualiser once per render: counted here.
const timelineRenders = vi.hoisted(() => ({ count: 0 }));
vi.mock('@tanstack/react-virtual', async (original) => {
  const actual = await original<typeof import('@tanstack/react-virtual')>();
  return {
    ...actual,
    useVirtualizer: ((options) => {
      timelineRenders.count += 1;
      return actual.useVirtualizer(options);
    }) as typeof actual.useVirtualizer,
  };
});
// The pending cards are the real ones, counted as they render.
vi.mock('../cards', async (original) => {
  const actual = await original<typeof import('../cards')>();
  const { renderCounts } = await import('./parts-test-double');
  const counted = <P extends object>(key: string, Card: (props: P) => ReactNode) =>
    function CountedCard(props: P) {
      renderCounts.set(key, (renderCounts.get(key) ?? 0) + 1);
      return Card(props);
    };
  return { ...actual, SessionPermissionCard: counted('permission-card', actual.SessionPermissionCard), SessionQuestionCard: counted('question-card', actual.SessionQuestionCard) };
});

import { resetAppStoreForTests } from '@/core/store/test-helpers';
import type { PendingRequest } from '@/workspace/events/record-folds';
import { upsertPart, type StreamMessage } from '@/workspace/events/message-folds';
import { ChatMessageList } from './chat-message-list';
import { message, reasoning, text, tool } from './fixtures';
import type { TimelineMessage } from './message-plans';
import { renderCounts } from './parts-test-double';
import { installLayoutStubs, renderWithTooltips } from './timeline-test-utils';

function conversation(): TimelineMessage[] {
  const messages: TimelineMessage[] = [];
  for (let i = 0; i < 49; i++) {
    const id = `m${String(i).padStart(2, '0')}`;
    if (i % 2 === 0) messages.push(message(id, [text(`question ${i}`)], { role: 'user' }));
    else messages.push(message(id, [reasoning(`thought ${i}`), text(`answer ${i}`), tool('read', 'completed', { filePath: `f${i}.ts` })], { done: true }));
  }
  messages.push(message('m49', [{ ...text('Hel'), messageID: 'm49' }]));
  return messages;
}

describe('ChatMessageList render count', () => {
  beforeAll(installLayoutStubs);
  beforeEach(resetAppStoreForTests);

  it('re-renders only the streaming row when its text grows through the cache fold', () => {
    let messages = conversation();
    // The host hands fresh callbacks on every render; rows must not care.
    const renderList = () => <ChatMessageList messages={messages} sessionId="s1" showThinking onRetryAssistantMessage={() => {}} onEditUserMessage={() => {}} />;
    const view = renderWithTooltips(renderList());
    // The rows near the view are mounted; the oldest lie beyond it.
    expect(renderCounts.get('m00')).toBeUndefined();
    expect(renderCounts.get('m40')).toBe(1);
    expect(renderCounts.get('m41')).toBe(2);
    const before = new Map(renderCounts);
    const timelineBefore = timelineRenders.count;
    expect(timelineBefore).toBeGreaterThan(0);
    const firstMessage = messages[0];

    for (const delta of ['lo', ' wor', 'ld']) {
      const streamed = messages[49].parts[0];
      messages = upsertPart(messages as StreamMessage[], { ...streamed, text: `${streamed.text}${delta}` }, delta) as TimelineMessage[];
      act(() => view.rerender(renderList()));
    }

    expect(messages[0]).toBe(firstMessage);
    // The list's closed image preview is no row: it keeps still too.
    expect(renderCounts.get('image-preview-dialog')).toBe(before.get('image-preview-dialog'));
    const changed = [...renderCounts].filter(([id, count]) => before.get(id) !== count).map(([id]) => id);
    expect(changed).toEqual(['m49']);
    expect(renderCounts.get('m49')).toBe((before.get('m49') ?? 0) + 3);
    expect(view.container.querySelector('[data-message-id="m49"]')).toHaveTextContent('Hello world');
    expect(timelineRenders.count).toBe(timelineBefore);

    // A new message is no change in place: the timeline lays out its entries again, and the reply row shows its newest text.
    const next = message('m50', [text('next question')], { role: 'user' });
    messages = [...messages, next];
    act(() => view.rerender(renderList()));
    expect(timelineRenders.count).toBeGreaterThan(timelineBefore);
    expect(view.container.querySelector('[data-message-id="m50"]')).toHaveTextContent('next question');
    expect(view.container.querySelector('[data-message-id="m49"]')).toHaveTextContent('Hello world');
  });

  it('keeps the pending cards still while the reply streams, and their buttons call the host of the latest render', () => {
    vi.useFakeTimers();
    try {
      const permission: PendingRequest = { id: 'per_1', sessionID: 's1', receivedAt: 1, permission: 'edit', patterns: ['a.ts'], metadata: {} };
      const question: PendingRequest = { id: 'que_1', sessionID: 's1', receivedAt: 1, questions: [{ header: '确认', question: '继续？', options: [{ label: '是' }], custom: false }] };
      let messages = conversation();
      const approvals: string[] = [];
      const rejections: string[] = [];
      // Each render hands fresh callbacks that say which render they came from.
      let round = 0;
      const renderList = () => {
        const from = `render ${++round}`;
        return (
          <ChatMessageList
            messages={messages}
            sessionId="s1"
            showThinking
            activePermission={permission}
            activeQuestion={question}
            onApprovePermissionOnce={(id) => approvals.push(`${id} ${from}`)}
            onRejectQuestion={() => rejections.push(from)}
          />
        );
      };
      const view = renderWithTooltips(renderList());
      const before = new Map(renderCounts);
      expect(before.get('permission-card')).toBeGreaterThan(0);
      expect(before.get('question-card')).toBeGreaterThan(0);

      for (const delta of ['lo', ' wor', 'ld']) {
        const streamed = messages[49].parts[0];
        messages = upsertPart(messages as StreamMessage[], { ...streamed, text: `${streamed.text}${delta}` }, delta) as TimelineMessage[];
        act(() => view.rerender(renderList()));
      }

      expect(view.container.querySelector('[data-message-id="m49"]')).toHaveTextContent('Hello world');
      expect(renderCounts.get('permission-card')).toBe(before.get('permission-card'));
      expect(renderCounts.get('question-card')).toBe(before.get('question-card'));
      // The buttons arm after a moment.
      act(() => vi.advanceTimersByTime(400));
      fireEvent.click(screen.getByRole('button', { name: '允许一次' }));
      fireEvent.click(screen.getByRole('button', { name: '跳过' }));
      expect(approvals).toEqual([`per_1 render ${round}`]);
      expect(rejections).toEqual([`render ${round}`]);
    } finally {
      vi.useRealTimers();
    }
  });
});
