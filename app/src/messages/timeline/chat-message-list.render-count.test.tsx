// A streaming reply re-renders its own row only: every earlier row keeps its
// block and props, so its memoised row skips the render.
import { act } from '@testing-library/react';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('@/messages/parts', () => import('./parts-test-double'));

import { resetAppStoreForTests } from '@/core/store/test-helpers';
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
  });
});
