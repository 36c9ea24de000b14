import { fireEvent, screen, waitFor } from '@testing-library/react';
import { beforeAll, describe, expect, it } from 'vitest';

import { preloadMessageMarkdown } from './message-response';
import { renderPart } from './test-render';
import { foldUserText } from './user-text';
import { UserTextBlock } from './user-text-block';

// Loading the renderer and its parsers can take many seconds on a busy machine; the deadline only bounds a failure.
beforeAll(() => preloadMessageMarkdown(), 60_000);

const numbered = (count: number) => Array.from({ length: count }, (_, i) => `line ${i + 1}`).join('\n');

describe('foldUserText', () => {
  it.each([
    ['ten lines stay whole', numbered(10), { folded: false, lines: 10, head: numbered(10) }],
    ['eleven lines fold to ten', numbered(11), { folded: true, lines: 11, head: numbered(10) }],
    ['CRLF counts as one break', 'a\r\nb\rc', { folded: false, lines: 3, head: 'a\nb\nc' }],
    ['one very long line folds by length', 'x'.repeat(2500), { folded: true, lines: 1, head: 'x'.repeat(2000) }],
    ['a folded head drops trailing blank lines', `${numbered(3)}\n\n\n\n\n\n\n\nend\nmore`, { folded: true, lines: 12, head: numbered(3) }],
  ])('%s', (_name, text, want) => {
    expect(foldUserText(text)).toEqual(want);
  });
});

describe('UserTextBlock', () => {
  it('keeps every line break the user typed', async () => {
    const { container } = renderPart(<UserTextBlock messageId="m1" text={'first line\nsecond line\n\nnew paragraph'} />);
    await waitFor(() => expect(container.querySelectorAll('br').length).toBe(1));
    const text = (container.querySelector('[data-testid="message-text-block"]') as HTMLElement).innerHTML;
    expect(text).toMatch(/first line<br>\s*second line/);
    expect(container.querySelectorAll('p').length).toBe(2);
  });

  it('folds a 400-line paste to its first lines and unfolds it on demand', async () => {
    const { container } = renderPart(<UserTextBlock messageId="m1" text={numbered(400)} />);
    const block = () => container.querySelector('[data-testid="message-text-block"]') as HTMLElement;
    await waitFor(() => expect(block().textContent).toContain('line 10'));
    expect(block().dataset.userText).toBe('folded');
    expect(block().textContent).not.toContain('line 11');
    fireEvent.click(screen.getByRole('button', { name: '展开全部（共 400 行）' }));
    await waitFor(() => expect(block().textContent).toContain('line 400'));
    expect(block().dataset.userText).toBe('expanded');
    expect(container.querySelectorAll('br').length).toBe(399);
    fireEvent.click(screen.getByRole('button', { name: '收起' }));
    await waitFor(() => expect(block().textContent).not.toContain('line 11'));
  });
});
