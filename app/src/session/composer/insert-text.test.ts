import { describe, expect, it } from 'vitest';

import { insertAtSelection } from './insert-text';

describe('insertAtSelection', () => {
  it.each([
    ['abc', 1, 1, 'X', false, 'aXbc', 2],
    ['abc', 1, 2, 'X', false, 'aXc', 2],
    ['abc', 3, 3, 'link', true, 'abc\nlink', 8],
    ['abc', 0, 0, 'link', true, 'linkabc', 4],
    ['abc', 9, 2, 'X', false, 'abX', 3],
  ])('%j [%i,%i] + %j (line break %s) -> %j at %i', (text, start, end, inserted, newLine, nextText, nextCursor) => {
    expect(insertAtSelection(text, start, end, inserted, newLine)).toEqual({ nextText, nextCursor });
  });
});
