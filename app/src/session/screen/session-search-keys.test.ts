import { describe, expect, it } from 'vitest';

import { sessionSearchKeyAction } from './session-search-keys';

describe('sessionSearchKeyAction', () => {
  it.each([
    ['Ctrl+F while closed', { key: 'f', ctrlKey: true }, false, 'open'],
    ['Cmd+F while closed', { key: 'F', metaKey: true }, false, 'open'],
    ['Ctrl+F while open', { key: 'f', ctrlKey: true }, true, 'open'],
    ['Ctrl+Alt+F', { key: 'f', ctrlKey: true, altKey: true }, false, null],
    ['plain F', { key: 'f' }, false, null],
    ['Ctrl+G while closed', { key: 'g', ctrlKey: true }, false, null],
    ['Ctrl+G while open', { key: 'g', ctrlKey: true }, true, 'next'],
    ['Cmd+Shift+G while open', { key: 'G', metaKey: true, shiftKey: true }, true, 'previous'],
    ['Escape while open', { key: 'Escape' }, true, 'close'],
    ['Escape while closed', { key: 'Escape' }, false, null],
    ['Enter while open', { key: 'Enter' }, true, null],
  ])('%s', (_name, event, open, expected) => {
    expect(sessionSearchKeyAction(event, open)).toBe(expected);
  });
});
