import { describe, expect, it } from 'vitest';

import { buildPaletteActions, buildPaletteSessionItems, filterPaletteItems } from './palette-items';

const ws = (id: string, displayName: string) => ({ id, displayName });
const session = (id: string, title: string, updated: number, slug?: string) => ({ id, title, slug, time: { created: 1, updated } });

describe('palette actions', () => {
  it('disables new session without a connection, rename without an active session, compact always', () => {
    const actions = buildPaletteActions({ selectedWorkspace: null, hasConnection: false, activeSession: null });
    expect(actions.map((a) => [a.id, a.disabled])).toEqual([
      ['action:new-session', true],
      ['action:rename-session', true],
      ['action:compact-session', true],
      ['action:sessions', false],
      ['action:model', false],
      ['action:provider', false],
    ]);
    expect(actions[0].detail).toBe('请先创建或连接工作区。');
    const ready = buildPaletteActions({ selectedWorkspace: ws('w', '项目'), hasConnection: true, activeSession: session('s', '  修复 ', 1) });
    expect(ready[0]).toMatchObject({ disabled: false, detail: '在 项目 中开始新会话。' });
    expect(ready[1]).toMatchObject({ disabled: false, detail: '修复' });
    expect(ready[2]).toMatchObject({ disabled: true, detail: '整理当前会话上下文。' });
  });
});

describe('palette sessions', () => {
  const workspaces = [ws('a', 'Alpha'), ws('b', 'Beta'), ws(' ', 'Blank')];
  const sessions = {
    a: [session('a1', 'old', 10), session('a2', 'new', 30, 'brave-fox'), session(' ', 'no id', 99)],
    b: [session('b1', 'New session - 2026-01-02T03:04:05.678Z', 50), session('b2', 'same', 10)],
    ' ': [session('x', 'hidden', 1)],
  };

  it('lists the selected workspace first, each group newest first', () => {
    const items = buildPaletteSessionItems(workspaces, sessions, 'b');
    expect(items.map((i) => i.id)).toEqual(['session:b:b1', 'session:b:b2', 'session:a:a2', 'session:a:a1']);
    expect(items[0]).toMatchObject({ title: '新会话', detail: 'Beta', activeWorkspace: true, updatedAt: 50 });
  });

  it.each([
    ['ALPHA', ['session:a:a2', 'session:a:a1']],
    ['brave', ['session:a:a2']],
    ['  beta ', ['session:b:b1', 'session:b:b2']],
    ['', ['session:b:b1', 'session:b:b2', 'session:a:a2', 'session:a:a1']],
    ['zzz', []],
  ])('query %j finds %j', (query, ids) => {
    expect(filterPaletteItems(buildPaletteSessionItems(workspaces, sessions, 'b'), query).map((i) => i.id)).toEqual(ids);
  });

});

describe('palette action search', () => {
  const actions = buildPaletteActions({ selectedWorkspace: null, hasConnection: false, activeSession: null });

  it.each([
    ['新建会话', ['action:new-session']],
    ['重命名当前会话', ['action:rename-session']],
    ['压缩会话', ['action:compact-session']],
    ['搜索会话', ['action:sessions']],
    ['切换模型', ['action:model']],
    ['连接提供方', ['action:provider']],
    ['  切换模型 ', ['action:model']],
    ['API KEY', ['action:provider']],
    ['Session', ['action:new-session', 'action:rename-session', 'action:compact-session', 'action:sessions']],
    ['会话', ['action:new-session', 'action:rename-session', 'action:compact-session', 'action:sessions']],
    ['模型', ['action:model']],
    ['新建模型', []],
  ])('query %j finds %j', (query, ids) => {
    expect(filterPaletteItems(actions, query).map((a) => a.id)).toEqual(ids);
  });

  it('finds every action by its exact title', () => {
    for (const action of actions) expect(filterPaletteItems(actions, action.title).map((a) => a.id)).toContain(action.id);
  });
});
