import { describe, expect, it } from 'vitest';

import { emptyStateGreeting } from './greeting';

describe('emptyStateGreeting', () => {
  it.each([
    [undefined, '下午好，朋友'],
    [null, '下午好，朋友'],
    ['   ', '下午好，朋友'],
    ['  林溪 ', '下午好，林溪'],
  ])('greets %j as %s', (name, title) => {
    expect(emptyStateGreeting(name)).toEqual({
      title,
      subtitle: '描述你的目标，我帮你完成',
      hint: '输入任务，或使用 / 查找命令、@ 引用文件与 Agents。',
    });
  });
});
