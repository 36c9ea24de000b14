import { describe, expect, it } from 'vitest';

import type { BlueprintStarter } from './blueprint';
import { materializeToastText, starterBadge, starterDescription, starterTitle, templateMessagesText } from './template-texts';

describe('materializeToastText', () => {
  it.each([
    [2, 1, '已准备 2 个新的模板会话，并复用了 1 个。'],
    [3, 0, '已准备 3 个模板会话。'],
    [0, 2, '已打开 2 个现有模板会话。'],
    [0, 0, '模板会话已就绪。'],
  ])('created %i, existing %i', (created, existing, want) => expect(materializeToastText(created, existing)).toBe(want));
});

describe('starter texts', () => {
  const starter = (fields: Partial<BlueprintStarter> & Record<string, unknown>) =>
    ({ id: 's', title: null, description: null, prompt: null, action: null, ...fields }) as BlueprintStarter;
  it.each([
    [starter({ kind: 'prompt' }), '提示词', '把模板提示词填入输入框。'],
    [starter({ kind: 'session' }), '会话', '用这个模板新建一个会话。'],
    [starter({ kind: 'action', action: 'connect-openai' }), '提供方', '打开提供方连接，为此工作区连接 OpenAI。'],
    [starter({ kind: 'action' }), '快速开始', '运行这个快速开始操作。'],
    [starter({ kind: undefined, prompt: 'p' }), '快速开始', '运行这个快速开始操作。'],
    [starter({ kind: 'session', description: 'Own words' }), '会话', 'Own words'],
  ])('%j', (value, badge, description) => {
    expect(starterBadge(value)).toBe(badge);
    expect(starterDescription(value)).toBe(description);
  });
  it('names untitled starters and counts template messages', () => {
    expect(starterTitle(starter({ kind: 'prompt' }), 2)).toBe('快速开始 2');
    expect(starterTitle(starter({ kind: 'prompt', title: 'Fix' }), 2)).toBe('Fix');
    expect(templateMessagesText(0)).toBe('没有起始消息的会话');
    expect(templateMessagesText(1)).toBe('1 条起始消息');
    expect(templateMessagesText(3)).toBe('3 条起始消息');
  });
});
