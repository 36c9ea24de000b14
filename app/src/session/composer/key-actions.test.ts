import { describe, expect, it } from 'vitest';

import { composerKeyAction, isImeComposing, movePickerIndex, type KeyFacts } from './key-actions';

const closed = { open: false, itemCount: 0 };
const open = { open: true, itemCount: 3 };
const emptyOpen = { open: true, itemCount: 0 };

describe('composerKeyAction', () => {
  it.each<[string, KeyFacts, typeof closed, string | null]>([
    ['Enter sends', { key: 'Enter' }, closed, 'send'],
    ['Shift+Enter breaks the line', { key: 'Enter', shiftKey: true }, closed, null],
    ['Enter while composing', { key: 'Enter', isComposing: true }, closed, null],
    ['Enter with key code 229', { key: 'Enter', keyCode: 229 }, closed, null],
    ['Enter while the composition ends', { key: 'Enter', composition: 'ending' }, closed, null],
    ['Enter during a composition', { key: 'Enter', composition: 'composing' }, closed, null],
    ['arrows without a picker', { key: 'ArrowDown' }, closed, null],
    ['ArrowDown', { key: 'ArrowDown' }, open, 'picker-next'],
    ['Ctrl+N', { key: 'n', ctrlKey: true }, open, 'picker-next'],
    ['Cmd+N', { key: 'n', metaKey: true }, open, 'picker-next'],
    ['Ctrl+Alt+N', { key: 'n', ctrlKey: true, altKey: true }, open, null],
    ['Ctrl+Shift+N', { key: 'N', ctrlKey: true, shiftKey: true }, open, null],
    ['ArrowUp', { key: 'ArrowUp' }, open, 'picker-previous'],
    ['Ctrl+P', { key: 'p', ctrlKey: true }, open, 'picker-previous'],
    ['Enter applies', { key: 'Enter' }, open, 'picker-apply'],
    ['Enter composing in the picker', { key: 'Enter', keyCode: 229 }, open, null],
    ['Shift+Enter in the picker', { key: 'Enter', shiftKey: true }, open, null],
    ['Escape closes', { key: 'Escape' }, open, 'picker-close'],
    ['Escape closes an empty picker', { key: 'Escape' }, emptyOpen, 'picker-close'],
    ['ArrowDown in an empty picker', { key: 'ArrowDown' }, emptyOpen, null],
    ['Enter in an empty picker is left to the form', { key: 'Enter' }, emptyOpen, null],
    ['plain letters', { key: 'a' }, open, null],
  ])('%s', (_, facts, picker, want) => {
    expect(composerKeyAction(facts, picker)).toBe(want);
  });
});

describe('isImeComposing', () => {
  it.each([
    [{}, false],
    [{ composition: 'idle' as const }, false],
    [{ isComposing: true }, true],
    [{ keyCode: 229 }, true],
    [{ composition: 'ending' as const }, true],
  ])('%j -> %s', (facts, want) => {
    expect(isImeComposing(facts)).toBe(want);
  });
});

describe('movePickerIndex', () => {
  it.each([
    [0, 3, 1, 1],
    [2, 3, 1, 0],
    [0, 3, -1, 2],
    [5, 0, 1, 0],
  ] as const)('%i of %i by %i -> %i', (index, count, step, want) => {
    expect(movePickerIndex(index, count, step)).toBe(want);
  });
});
