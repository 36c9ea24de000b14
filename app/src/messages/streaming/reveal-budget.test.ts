// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { fallbackSegmenter, isCjkText, platformSegmenter, revealBudget, takeRevealSlice } from './reveal-budget';

describe('revealBudget', () => {
  it.each([
    [0, true, 1, 4],
    [69, true, 1, 4],
    [70, true, 2, 6],
    [140, true, 3, 8],
    [319, true, 4, 10],
    [320, true, 5, 12],
    [0, false, 2, 18],
    [100, false, 3, 30],
    [200, false, 4, 42],
    [300, false, 5, 54],
    [5000, false, 6, 72],
  ])('age %i, CJK %s -> %i segments / %i chars', (age, cjk, segments, chars) => {
    expect(revealBudget(cjk, age)).toEqual({ segments, chars });
  });
});

describe('isCjkText', () => {
  it.each([
    ['hello', false],
    ['你好', true],
    ['カタカナ', true],
    ['한국어', true],
    ['mixed 文', true],
  ])('%s -> %s', (text, want) => {
    expect(isCjkText(text)).toBe(want);
  });
});

describe('takeRevealSlice', () => {
  it.each([
    ['two words within budget', 'one two three four', { segments: 2, chars: 18 }, 'one two '],
    ['char budget stops before a word that does not fit', 'aaaa bbbbbbbbbbbb cc', { segments: 6, chars: 10 }, 'aaaa '],
    ['a first segment longer than the budget is cut', 'supercalifragilistic rest', { segments: 2, chars: 6 }, 'superc'],
    ['CJK characters one by one', '你好世界和平', { segments: 1, chars: 4 }, '你'],
    ['leading whitespace run counts as a segment', '   hi there', { segments: 2, chars: 18 }, '   hi '],
  ])('%s', (_name, buffer, budget, want) => {
    expect(takeRevealSlice(buffer, budget, fallbackSegmenter)).toBe(want);
  });

  it('reads the same with the platform segmenter on plain words', () => {
    expect(takeRevealSlice('alpha beta gamma', { segments: 3, chars: 30 }, platformSegmenter())).toBe('alpha beta');
  });

  it('falls back to characters when the segmenter yields nothing', () => {
    expect(takeRevealSlice('abcdef', { segments: 2, chars: 3 }, () => [])).toBe('abc');
  });
});
