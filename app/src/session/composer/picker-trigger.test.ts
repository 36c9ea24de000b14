import { describe, expect, it } from 'vitest';

import { detectPickerTrigger } from './picker-trigger';

describe('detectPickerTrigger', () => {
  it.each([
    ['/', 1, { kind: 'slash', query: '', start: 0, end: 1 }],
    ['/rev', 4, { kind: 'slash', query: 'rev', start: 0, end: 4 }],
    ['  /rev fix', 6, { kind: 'slash', query: 'rev', start: 2, end: 6 }],
    ['/rev fix', 2, { kind: 'slash', query: 'r', start: 0, end: 2 }],
    ['@', 1, { kind: 'mention', query: '', start: 0, end: 1 }],
    ['look at @src/ap', 15, { kind: 'mention', query: 'src/ap', start: 8, end: 15 }],
    ['line\n@agent', 11, { kind: 'mention', query: 'agent', start: 5, end: 11 }],
    // The caret decides, not the end of the text.
    ['@src and more', 4, { kind: 'mention', query: 'src', start: 0, end: 4 }],
  ])('%j at %i opens %j', (text, caret, want) => {
    expect(detectPickerTrigger(text, caret)).toEqual(want);
  });

  it.each([
    ['fix /rev', 8, 'a slash after other text'],
    ['/rev fix', 8, 'a space after the command name'],
    ['/rev\nmore', 9, 'a line break after the slash'],
    ['mail me@host', 12, 'an "@" right after a letter'],
    ['@@x', 3, 'a doubled "@"'],
    ['@src done', 9, 'whitespace after the mention'],
    ['', 0, 'an empty text'],
    ['plain text', 5, 'no trigger character'],
  ])('%j at %i opens nothing (%s)', (text, caret) => {
    expect(detectPickerTrigger(text, caret)).toBeNull();
  });

  it('clamps a caret beyond the text', () => {
    expect(detectPickerTrigger('/re', 99)).toEqual({ kind: 'slash', query: 're', start: 0, end: 3 });
  });
});
