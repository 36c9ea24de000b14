// A reply streaming into the shown session: the screen takes each delta, the
// parts beside the timeline whose inputs did not change keep still.
import { act, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { SessionMessage } from '@/clients/prompts/messages';
import { messagesPageQueryKey } from '@/clients/queries/keys';
import { resetAppStoreForTests } from '@/core/store/test-helpers';
import { assistantMessage, connection, installScriptedFetch, renderScreen, stubResizeObserver, testQueryClient, userMessage } from './screen-test-harness';

const calls = vi.hoisted(() => ({ messages: 0, todos: 0 }));

vi.mock('@tanstack/react-router', async (original) => ({ ...(await original<object>()), useNavigate: () => vi.fn() }));
// Each render of the screen builds its message query once, each render of the plan queue its todo query once.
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

  it('hands each delta to the timeline without drawing the plan queue again', async () => {
    const streaming = assistantMessage('msg_b', 'Hel', { time: { created: 2 } });
    let messages: SessionMessage[] = [userMessage('msg_a', 'say hello'), streaming];
    installScriptedFetch({ messages: () => messages });
    const { queryClient } = renderScreen({ sessionId: 's1', queryClient: testQueryClient({ s1: messages }) });
    expect(await screen.findByText('say hello')).toBeInTheDocument();
    const before = { ...calls };

    for (const delta of ['lo', ' wor', 'ld']) {
      messages = withDelta(messages, delta);
      act(() => void queryClient.setQueryData(messagesPageQueryKey(connection, 's1', 120), messages));
    }

    // The deltas reached the screen (it rendered for them) and the timeline shows them.
    expect(await screen.findByText('Hello world', { exact: false })).toBeInTheDocument();
    expect(calls.messages).toBeGreaterThan(before.messages);
    expect(calls.todos).toBe(before.todos);
  });
});
