// The screen with the real timeline, parts and composer: the props it hands
// them must be enough to draw a conversation and a new one.
import { screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { resetAppStoreForTests } from '@/core/store/test-helpers';
import { assistantMessage, installScriptedFetch, renderScreen, stubResizeObserver, testQueryClient, userMessage } from './screen-test-harness';

vi.mock('@tanstack/react-router', async (original) => ({ ...(await original<object>()), useNavigate: () => vi.fn() }));

describe('SessionScreen with the real timeline and composer', () => {
  beforeEach(() => {
    resetAppStoreForTests();
    stubResizeObserver();
  });
  afterEach(() => vi.unstubAllGlobals());

  it('draws the conversation', async () => {
    const messages = [userMessage('msg_a', 'hello there'), assistantMessage('msg_b', 'general greetings')];
    installScriptedFetch({ messages: () => messages });
    renderScreen({ sessionId: 's1', queryClient: testQueryClient({ s1: messages }) });
    expect(await screen.findByText('general greetings')).toBeInTheDocument();
    expect(screen.getByText('hello there')).toBeInTheDocument();
  });

  it('draws the greeting of a new conversation', async () => {
    installScriptedFetch();
    renderScreen({ sessionId: null, displayName: '林溪' });
    expect(await screen.findByText('下午好，林溪')).toBeInTheDocument();
    expect(screen.getByText('描述你的目标，我帮你完成')).toBeInTheDocument();
  });
});
