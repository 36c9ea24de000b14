import { describe, expect, it } from 'vitest';

import { demoLogTexts, pushDemoLog } from './demo-log';

describe('the demo action log', () => {
  it('keeps the newest four, newest first', () => {
    let log: string[] = [];
    for (const entry of ['a', 'b', 'c', 'd', 'e']) log = pushDemoLog(log, entry);
    expect(log).toEqual(['e', 'd', 'c', 'b']);
  });

  it.each([
    [demoLogTexts.approveForSession('p1'), '已允许本会话：p1'],
    [demoLogTexts.approveOnce('p1'), '已允许一次：p1'],
    [demoLogTexts.reject('p1'), '已拒绝：p1'],
    [demoLogTexts.skipQuestion(), '已跳过问题'],
    [demoLogTexts.reply([['确认删除'], ['A', 'B']]), '已回答：确认删除, A, B'],
    [demoLogTexts.reply([]), '已回答：'],
    [demoLogTexts.retry('m1'), '重新生成：m1'],
  ])('%s', (text, want) => expect(text).toBe(want));
});
