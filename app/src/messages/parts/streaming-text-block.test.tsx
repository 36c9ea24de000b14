import { act, render } from '@testing-library/react';
import { memo } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The markdown renderer as a stub that records every text it is asked to draw
// and, like markdown, drops the blanks at the end of a paragraph.
const draws = vi.hoisted(() => [] as string[]);
vi.mock('./message-response', () => ({
  MessageResponse: memo(function MessageResponse({ children }: { children: string }) {
    draws.push(children);
    return (
      <div className="markdown">
        <p>{children.replace(/[ \t]+$/, '')}</p>
      </div>
    );
  }),
}));

import { lastTextNode, mustRedrawNow, placePendingText } from './markdown-tail';
import { StreamingTextBlock } from './streaming-text-block';

describe('mustRedrawNow', () => {
  it.each([
    ['nothing drawn yet', '', 'Hello', true],
    ['a word continues the line', 'Hello', 'Hello there', false],
    ['the line ended', 'Hello there', 'Hello there\n', true],
    ['a new list item', '- one', '- one\n- tw', true],
    ['the first word of a new line', 'First line\n', 'First line\nSec', true],
    ['the text was replaced', 'Hello there', 'Goodbye', true],
    ['nothing new', 'Hello', 'Hello', false],
    ['only blanks drawn', '  ', '  Hi', true],
    ['the first words of a list item drawn with only its marker', '- one\n- ', '- one\n- two', true],
    ['the first words of a heading drawn with only its marker', 'Intro\n\n## ', 'Intro\n\n## Plan', true],
    ['a word after a list item that has words', '- one\n- two', '- one\n- two three', false],
    ['the mark closing bold', 'Only **the row', 'Only **the row** again', true],
    ['a backtick opening code', 'Call the', 'Call the `memo', true],
    ['the brackets of a link', 'See the', 'See the [guide](', true],
    ['words inside bold still open', 'Only **the', 'Only **the streaming row', false],
  ])('%s', (_name, drawn, shown, expected) => {
    expect(mustRedrawNow(drawn, shown)).toBe(expected);
  });
});

describe('placePendingText', () => {
  const rootOf = (html: string) => {
    const root = document.createElement('div');
    root.innerHTML = html;
    return root;
  };

  it.each([
    ['after the last word of a paragraph', '<div><p>One</p><p>Two words</p></div>', 'One\n\nTwo words', '<div><p>One</p><p>Two words more</p></div>'],
    ['inside bold that is still open', '<div><p>Some <strong>bold</strong></p></div>', 'Some **bold', '<div><p>Some <strong>bold more</strong></p></div>'],
    ['after bold that was closed', '<div><p>Some <strong>bold</strong></p></div>', 'Some **bold**', '<div><p>Some <strong>bold</strong> more</p></div>'],
    ['after closed inline code', '<div><p>Use <code>memo</code></p></div>', 'Use `memo`', '<div><p>Use <code>memo</code> more</p></div>'],
    ['in the last list item, not between the list tags', '<div><ul>\n<li>one</li>\n<li>two</li>\n</ul>\n</div>', '- one\n- two', '<div><ul>\n<li>one</li>\n<li>two more</li>\n</ul>\n</div>'],
    ['past a trailing button', '<div><p>Text</p><button>Copy</button></div>', 'Text', '<div><p>Text more</p><button>Copy</button></div>'],
    ['after the drawn elements when they hold no text yet', '<div class="m"><h2></h2></div>', '##', '<div class="m"><h2></h2></div> more'],
  ])('%s', (_name, html, drawn, expected) => {
    const root = rootOf(html);
    const pending = document.createTextNode(' more');
    placePendingText(root, pending, drawn);
    expect(root.innerHTML).toBe(expected);
    // Placing it again where it already is changes nothing.
    placePendingText(root, pending, drawn);
    expect(root.innerHTML).toBe(expected);
  });

  it('finds the last visible text and leaves out the pending node itself', () => {
    const root = rootOf('<p>first</p><p>last</p>\n');
    const pending = document.createTextNode('tail');
    root.appendChild(pending);
    expect(lastTextNode(root, pending)?.data).toBe('last');
    expect(lastTextNode(rootOf('<p> </p>\n'))).toBeNull();
  });
});

describe('StreamingTextBlock', () => {
  beforeEach(() => {
    draws.length = 0;
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'performance', 'setTimeout', 'clearTimeout', 'Date'] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  const frame = () => act(() => vi.advanceTimersByTime(16));
  const words = (count: number) => Array.from({ length: count }, (_, i) => `w${i} `).join('');
  const view = (text: string, streaming = true) => <StreamingTextBlock text={text} streamKey="m1:text:0" streaming={streaming} />;

  it('draws a growing line a few times a second and shows every word at once as text', () => {
    const block = render(view('w0 '));
    let text = 'w0 ';
    // One word per frame for a second: 60 deltas.
    for (let i = 1; i < 60; i++) {
      text += `w${i} `;
      block.rerender(view(text));
      frame();
      expect(block.getByTestId('message-text-block').textContent?.trimEnd()).toBe(text.trimEnd());
    }
    expect(text).toBe(words(60));
    // The first text, then at most one redraw per 250 ms.
    expect(draws.length).toBeLessThanOrEqual(6);
    expect(draws.length).toBeGreaterThanOrEqual(3);
    for (const drawn of draws) expect(text.startsWith(drawn)).toBe(true);
  });

  it('draws at once when a line ends and when the stream ends', () => {
    const block = render(view('Intro line'));
    block.rerender(view('Intro line\n'));
    expect(draws.at(-1)).toBe('Intro line\n');
    block.rerender(view('Intro line\n- item'));
    expect(draws.at(-1)).toBe('Intro line\n- item');
    block.rerender(view('Intro line\n- item and more'));
    expect(draws.at(-1)).toBe('Intro line\n- item');
    expect(block.getByTestId('message-text-block').textContent).toBe('Intro line\n- item and more');
    block.rerender(view('Intro line\n- item and more.', false));
    expect(draws.at(-1)).toBe('Intro line\n- item and more.');
    expect(block.getByTestId('message-text-block').textContent).toBe('Intro line\n- item and more.');
  });

  it('draws the words that waited once the quiet time has passed, and leaves no plain text behind', () => {
    const block = render(view('Hello'));
    block.rerender(view('Hello there'));
    expect(draws.at(-1)).toBe('Hello');
    act(() => vi.advanceTimersByTime(300));
    expect(draws.at(-1)).toBe('Hello there');
    const root = block.getByTestId('message-text-block');
    expect(root.querySelector('p')?.textContent).toBe('Hello there');
    expect(root.textContent).toBe('Hello there');
  });

  it('takes its plain text away when unmounted', () => {
    const block = render(view('Hello'));
    block.rerender(view('Hello there'));
    const root = block.getByTestId('message-text-block');
    block.unmount();
    expect(root.textContent).toBe('Hello');
  });
});
