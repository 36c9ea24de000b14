import { describe, expect, it } from 'vitest';

import { isSessionBusyStatus, sessionListTitle } from './session-title';

describe('session titles', () => {
  it.each([
    ['New session - 2026-01-02T03:04:05.678Z', '新会话'],
    ['  Child session - 2026-01-02T03:04:05.678Z ', '新会话'],
    ['New session - 2026-01-02T03:04:05Z', 'New session - 2026-01-02T03:04:05Z'],
    ['x New session - 2026-01-02T03:04:05.678Z', 'x New session - 2026-01-02T03:04:05.678Z'],
    ['   ', '未命名会话'],
    [null, '未命名会话'],
    ['  修复登录  ', '修复登录'],
  ])('%j is listed as %s', (title, want) => {
    expect(sessionListTitle({ title })).toBe(want);
  });

  it.each([
    [' Running ', true],
    ['retry', true],
    ['sending', true],
    ['error', false],
    [undefined, false],
  ])('status %j busy: %s', (status, busy) => {
    expect(isSessionBusyStatus(status)).toBe(busy);
  });
});
