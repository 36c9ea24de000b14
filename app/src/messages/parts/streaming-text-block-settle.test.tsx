import { act, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { MessageResponse, preloadMessageMarkdown } from './message-response';
import { StreamingTextBlock } from './streaming-text-block';
import { renderPart } from './test-render';

// Loading the renderer and its parsers can take many seconds on a busy machine; the deadline only bounds a failure.
beforeAll(() => preloadMessageMarkdown(), 60_000);
// jsdom lays nothing out; the table and code views scroll themselves.
Element.prototype.scrollTo ??= function scrollTo() {};
afterEach(() => {
  vi.useRealTimers();
});

const ANSWERS = [
  ['paragraphs with emphasis and inline code', 'The queue folds each delta and **only the streaming row** renders again.\n\nEarlier rows keep their identity, so `memo` skips them. A [link](https://example.com/page) too.'],
  ['a list, a heading and a quote', '## Steps\n\n- one item\n- another item with `code`\n  continued\n\n1. first\n2. second\n\n> quoted **words** here\n\nDone.'],
  ['a table and a fence', 'Before the table.\n\n| a | b |\n| - | - |\n| 1 | 2 |\n\n```ts\nconst next = fold(list, event);\n```\n\nAfter the fence.'],
  ['Chinese text with emphasis', '这是**重点**。下一句话继续，然后换行\n继续写完。'],
] as const;

describe('StreamingTextBlock once the stream has ended', () => {
  it.each(ANSWERS)('looks exactly like the whole text drawn at once: %s', { timeout: 60_000 }, async (_name, answer) => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'performance', 'setTimeout', 'clearTimeout', 'Date'] });
    const pieces = answer.match(/\S+\s*/g)!;
    const view = (text: string, streaming: boolean) => <StreamingTextBlock text={text} streamKey="m1:text:0" streaming={streaming} />;
    const streamed = renderPart(view(pieces[0], true));
    let text = pieces[0];
    for (const piece of pieces.slice(1)) {
      text += piece;
      streamed.rerender(view(text, true));
      act(() => vi.advanceTimersByTime(16));
      if (!piece.endsWith('\n')) continue;
      // At a line's end, once the reveal has caught up, the block shows what
      // the renderer draws for the same text at once.
      act(() => vi.advanceTimersByTime(1000));
      const fresh = renderPart(<MessageResponse streaming>{text}</MessageResponse>);
      expect(streamed.getByTestId('message-text-block').textContent, JSON.stringify(text)).toBe(fresh.container.textContent);
      fresh.unmount();
    }
    for (let i = 0; i < 40; i++) act(() => vi.advanceTimersByTime(16));
    streamed.rerender(view(answer, false));
    for (let i = 0; i < 40; i++) act(() => vi.advanceTimersByTime(16));
    vi.useRealTimers();

    const oneShot = renderPart(
      <div data-testid="one-shot">
        <MessageResponse>{answer}</MessageResponse>
      </div>,
    );
    const settled = streamed.getByTestId('message-text-block');
    await waitFor(() => expect(settled.innerHTML).toBe(oneShot.getByTestId('one-shot').innerHTML));
  });
});
