// Typing in the session search: rows whose match state stays the same are not
// rendered again, yet their highlight follows the new text.
import { act } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('@/messages/parts', () => import('./parts-test-double'));
const rowRenders = vi.hoisted(() => new Map<string, number>());
// commandDisplay runs once per message row render: it stands for the row.
vi.mock('./message-actions-rules', async (actual) => {
  const rules = await actual<typeof import('./message-actions-rules')>();
  return {
    ...rules,
    commandDisplay: (message: Parameters<typeof rules.commandDisplay>[0]) => {
      rowRenders.set(message.info.id, (rowRenders.get(message.info.id) ?? 0) + 1);
      return rules.commandDisplay(message);
    },
  };
});

import { resetAppStoreForTests } from '@/core/store/test-helpers';
import { SEARCH_HIGHLIGHT_NAME } from '../streaming/search-highlight-registry';
import { ChatMessageList } from './chat-message-list';
import { message, text } from './fixtures';
import { installLayoutStubs, renderWithTooltips } from './timeline-test-utils';

class FakeHighlight extends Set<Range> {
  constructor(...ranges: Range[]) {
    super(ranges);
  }
}
const registry = new Map<string, FakeHighlight>();
const highlighted = () => [...(registry.get(SEARCH_HIGHLIGHT_NAME) ?? [])].map((range) => `${range.startContainer.parentElement?.closest('[data-message-id]')?.getAttribute('data-message-id')}:${range.toString()}`).sort();
const nextFrame = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));

const messages = [
  message('u1', [text('Where is the config loader?')], { role: 'user' }),
  message('a1', [text('The Config loader reads config.json.')], { done: true }),
  message('u2', [text('And the cache?')], { role: 'user' }),
];

function list(query: string, matchIds: string[], current: string | null) {
  return <ChatMessageList messages={messages} sessionId="s1" showThinking searchHighlightQuery={query} searchMatchMessageIds={new Set(matchIds)} searchMatchMessageId={current} />;
}

describe('ChatMessageList search', () => {
  beforeAll(installLayoutStubs);
  beforeEach(() => {
    resetAppStoreForTests();
    rowRenders.clear();
    registry.clear();
    Object.assign(globalThis, { CSS: { highlights: registry }, Highlight: FakeHighlight });
  });
  afterEach(() => {
    delete (globalThis as { CSS?: unknown }).CSS;
    delete (globalThis as { Highlight?: unknown }).Highlight;
  });

  it('re-renders only rows whose match state changes, while every matching row highlights the current text', async () => {
    const view = renderWithTooltips(list('c', ['u1', 'a1', 'u2'], 'u1'));
    await nextFrame();
    expect(highlighted()).toContain('u2:c');
    const rendered = new Map(rowRenders);

    act(() => view.rerender(list('co', ['u1', 'a1'], 'u1')));
    await nextFrame();
    expect([...rowRenders].filter(([id, count]) => rendered.get(id) !== count).map(([id]) => id)).toEqual(['u2']);
    expect(highlighted()).toEqual(['a1:Co', 'a1:co', 'u1:co']);

    const before = new Map(rowRenders);
    act(() => view.rerender(list('config', ['u1', 'a1'], 'u1')));
    await nextFrame();
    expect(rowRenders).toEqual(before);
    expect(highlighted()).toEqual(['a1:Config', 'a1:config', 'u1:config']);

    act(() => view.rerender(list('', [], null)));
    await nextFrame();
    expect(registry.has(SEARCH_HIGHLIGHT_NAME)).toBe(false);
  });
});
