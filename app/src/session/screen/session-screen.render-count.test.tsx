// A reply streaming into the shown session: the screen takes each delta, the
// parts beside the timeline whose inputs did not change keep still, and in a
// long session the virtualised list keeps still too (only the reply's row
// draws the delta).
import { act, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { SessionMessage } from '@/clients/prompts/messages';
import { messagesPageQueryKey } from '@/clients/queries/keys';
import { markFoldedList } from '@/clients/queries/message-list-sharing';
import { resetAppStoreForTests } from '@/core/store/test-helpers';
import { OVERSCAN } from '@/messages/timeline/virtual-timeline';
import { appendPartDelta, type StreamMessage } from '@/workspace/events/message-folds';
import { assistantMessage, connection, installScriptedFetch, manyMessages, renderScreen, stubResizeObserver, testQueryClient, userMessage } from './screen-test-harness';

const calls = vi.hoisted(() => ({ messages: 0, todos: 0, screen: 0, timeline: 0 }));

vi.mock('@tanstack/react-router', async (original) => ({ ...(await original<object>()), useNavigate: () => vi.fn() }));
// The virtualised timeline calls the virtualiser once per render.
vi.mock('@tanstack/react-virtual', async (original) => {
  const actual = await original<typeof import('@tanstack/react-virtual')>();
  return {
    ...actual,
    useVirtualizer: ((options) => {
      calls.timeline += 1;
      return actual.useVirtualizer(options);
    }) as typeof actual.useVirtualizer,
  };
});
// Each render of the screen works out its title once.
vi.mock('./session-view', async (original) => {
  const actual = await original<typeof import('./session-view')>();
  return {
    ...actual,
    sessionScreenTitle: (...args: Parameters<typeof actual.sessionScreenTitle>) => {
      calls.screen += 1;
      return actual.sessionScreenTitle(...args);
    },
  };
});
// Each render of a part that reads the page builds its message query once, each render of the plan queue its todo query once.
vi.mock('@/clients/queries/options', async (original) => {
  const actual = await original<typeof import('@/clients/queries/options')>();
  return {
    ...actual,
    messagesQuery: (...args: Parameters<typeof actual.messagesQuery>) => {
      calls.messages += 1;
      return actual.messagesQuery(...args);
    },
    sessionTodosQuery: (...args: Parameters<typeof actual.sessionTodosQuery>) => {
      calls.todos += 1;
      return actual.sessionTodosQuery(...args);
    },
  };
});

function withDelta(messages: readonly SessionMessage[], delta: string): SessionMessage[] {
  const last = messages[messages.length - 1];
  const part = last.parts[0];
  return [...messages.slice(0, -1), { ...last, parts: [{ ...part, text: `${String(part.text)}${delta}` }] }];
}

describe('SessionScreen while a reply streams', () => {
  beforeEach(() => {
    resetAppStoreForTests();
    stubResizeObserver();
  });
  afterEach(() => vi.unstubAllGlobals());

  it('hands each delta to the timeline without drawing the screen around it or the plan queue again', async () => {
    const streaming = assistantMessage('msg_b', 'Hel', { time: { created: 2 } });
    let messages: SessionMessage[] = [userMessage('msg_a', 'say hello'), streaming];
    installScriptedFetch({ messages: () => messages });
    const { queryClient } = renderScreen({ sessionId: 's1', queryClient: testQueryClient({ s1: messages }) });
    expect(await screen.findByText('say hello')).toBeInTheDocument();
    const before = { ...calls };

    // Each delta is drawn before the next one comes.
    let shown = 'Hel';
    for (const delta of ['lo', ' wor', 'ld']) {
      messages = withDelta(messages, delta);
      shown += delta;
      act(() => void queryClient.setQueryData(messagesPageQueryKey(connection, 's1', 120), messages));
      expect(await screen.findByText(shown, { exact: false })).toBeInTheDocument();
    }

    // The deltas reached the part that reads the messages (it rendered for them).
    expect(calls.messages).toBeGreaterThan(before.messages);
    expect(calls.screen).toBe(before.screen);
    expect(calls.todos).toBe(before.todos);
  });

  it('folds each delta of a long session into the reply\'s row alone, the virtualised list keeping still', async () => {
    const streaming = assistantMessage('msg_9999', 'Hel', { time: { created: 2 } });
    let messages: readonly SessionMessage[] = [...manyMessages(110), streaming];
    installScriptedFetch({ messages: () => [...messages] });
    const { queryClient } = renderScreen({ sessionId: 's1', queryClient: testQueryClient({ s1: [...messages] }) });
    expect(await screen.findByText('Hel')).toBeInTheDocument();

    let shown = 'Hel';
    const fold = async (delta: string) => {
      // As the stream folds it: the cached list with the reply's part grown, marked as a fold.
      messages = markFoldedList(appendPartDelta(messages as unknown as readonly StreamMessage[], { messageID: 'msg_9999', partID: 'msg_9999-p', field: 'text', delta }) as unknown as SessionMessage[]);
      shown += delta;
      act(() => void queryClient.setQueryData(messagesPageQueryKey(connection, 's1', 120), messages));
      expect(await screen.findByText(shown, { exact: false })).toBeInTheDocument();
    };
    // The first delta is drawn after every update the opening left pending (they are delivered in order),
    // the margin of entries beyond the view included, which grows over the frames after the first.
    await waitFor(() => expect(screen.getByTestId('chat-timeline-rows')).toHaveAttribute('data-overscan', String(OVERSCAN)));
    await fold('l');
    const before = { ...calls };
    expect(before.timeline).toBeGreaterThan(0);
    for (const delta of ['o', ' wor', 'ld']) await fold(delta);

    expect(calls.messages).toBeGreaterThan(before.messages);
    expect(calls.screen).toBe(before.screen);
    expect(calls.timeline).toBe(before.timeline);
    expect(screen.getByText('answer 109')).toBeInTheDocument();
  });
});
