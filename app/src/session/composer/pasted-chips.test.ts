import { describe, expect, it } from 'vitest';

import {
  collapsePastedText,
  countLines,
  expandPastedChip,
  expandPastedChips,
  isLongPaste,
  pruneCollapsedPastes,
  removePastedChip,
  type CollapsedPaste,
} from './pasted-chips';

const lines = (n: number, sep = '\n') => Array.from({ length: n }, (_, i) => `line ${i + 1}`).join(sep);
const paste = (n: number, text = `body ${n}`): CollapsedPaste => ({ id: `paste-${n}`, label: `[pasted text ${n}]`, text, lines: 1 });

describe('isLongPaste', () => {
  it.each([
    [lines(10), false],
    [`${lines(10)}\n`, false],
    [lines(11), true],
    [lines(11, '\r\n'), true],
    [lines(11, '\r'), true],
    ['\n'.repeat(20), false],
    ['short', false],
  ])('%#: folds=%s', (text, want) => {
    expect(isLongPaste(text)).toBe(want);
  });
});

describe('collapsePastedText', () => {
  it('replaces the selection by the first label and normalises line breaks', () => {
    const result = collapsePastedText({ text: 'before SELECTED after', selectionStart: 7, selectionEnd: 15, pastedText: lines(11, '\r\n'), existing: [] });
    expect(result.nextText).toBe('before [pasted text 1] after');
    expect(result.nextCursor).toBe(22);
    expect(result.paste).toMatchObject({ label: '[pasted text 1]', text: lines(11), lines: 11 });
    expect(result.paste.id).toMatch(/^paste-[0-9a-z]+-[0-9a-z]{6}$/);
  });

  it.each([
    ['a label typed in the text', 'see [Pasted Text 3]', [], '[pasted text 4]'],
    ['an existing record', '', [paste(7)], '[pasted text 8]'],
    ['both, the higher wins', '[pasted text 2]', [paste(5)], '[pasted text 6]'],
  ])('numbers after %s', (_, text, existing, label) => {
    expect(collapsePastedText({ text, selectionStart: text.length, selectionEnd: text.length, pastedText: lines(11), existing }).paste.label).toBe(label);
  });

  it('clamps a selection outside the text and accepts it reversed', () => {
    expect(collapsePastedText({ text: 'abc', selectionStart: 99, selectionEnd: 1, pastedText: lines(11), existing: [] }).nextText).toBe('a[pasted text 1]');
  });
});

describe('expanding and removing chips', () => {
  it('expands every label once, verbatim, even with "$&" or other labels inside a paste', () => {
    const tricky = paste(1, 'costs $& and [pasted text 2]');
    const text = '[pasted text 2] then [pasted text 1] and [pasted text 1]';
    expect(expandPastedChips(text, [tricky, paste(2)])).toBe('body 2 then costs $& and [pasted text 2] and [pasted text 1]');
  });

  it('expands one chip with the caret after it', () => {
    expect(expandPastedChip('x [pasted text 1] y', paste(1, 'ABC'))).toEqual({ nextText: 'x ABC y', nextCursor: 5, changed: true });
  });

  it('removes one chip with the caret at its place', () => {
    expect(removePastedChip('x [pasted text 1] y', paste(1))).toEqual({ nextText: 'x  y', nextCursor: 2, changed: true });
  });

  it('leaves the text alone when the label was edited away', () => {
    expect(expandPastedChip('x [pasted text 1 y', paste(1))).toEqual({ nextText: 'x [pasted text 1 y', nextCursor: null, changed: false });
    expect(removePastedChip('', paste(1)).changed).toBe(false);
  });
});

describe('pruneCollapsedPastes', () => {
  it('drops records whose label was deleted by hand', () => {
    const pastes = [paste(1), paste(2)];
    expect(pruneCollapsedPastes('only [pasted text 2] left', pastes)).toEqual([paste(2)]);
  });

  it('returns the same array when every label is still there', () => {
    const pastes = [paste(1)];
    expect(pruneCollapsedPastes('[pasted text 1]', pastes)).toBe(pastes);
  });
});

describe('countLines', () => {
  it.each([
    ['', 1],
    ['a', 1],
    ['a\n', 1],
    ['a\n\n', 2],
    ['a\r\nb\rc', 3],
  ])('%j has %i lines', (text, want) => {
    expect(countLines(text)).toBe(want);
  });
});
