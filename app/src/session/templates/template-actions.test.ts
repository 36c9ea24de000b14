import { describe, expect, it, vi } from 'vitest';

import { parseWorkspaceBlueprint } from './blueprint';
import { createTemplateActions, NO_SCOPE_TEXT, type MaterializeAnswer, type TemplateActionDeps } from './template-actions';

const blueprintOf = (value: unknown) => parseWorkspaceBlueprint(value);

function setup(blueprintValue: unknown, overrides: Partial<TemplateActionDeps> = {}) {
  let busy = false;
  const calls: string[] = [];
  const deps: TemplateActionDeps = {
    hasConnection: () => true,
    blueprint: () => blueprintOf(blueprintValue),
    materializeOnServer: vi.fn(async (): Promise<MaterializeAnswer | null> => ({ created: 1, existing: 0, openSessionId: 'ses_new' })),
    invalidateAfterMaterialize: vi.fn(async () => void calls.push('invalidate')),
    openSession: vi.fn((id: string) => void calls.push(`open:${id}`)),
    createSession: vi.fn(async () => 'ses_made'),
    setComposerPrompt: vi.fn((text: string) => void calls.push(`composer:${text}`)),
    isBusy: () => busy,
    setBusy: (value) => {
      busy = value;
      calls.push(`busy:${value}`);
    },
    toast: { success: vi.fn(), error: vi.fn(), message: vi.fn() },
    ...overrides,
  };
  return { deps, calls, actions: createTemplateActions(deps) };
}

const sessions = [{ id: 'tour', title: 'Tour', openOnFirstLoad: true }];

describe('materialize', () => {
  it('prepares, invalidates, reports and opens the named session; busy ends', async () => {
    const { actions, deps, calls } = setup({ sessions });
    expect(await actions.materialize()).toBe('ses_new');
    expect(calls).toEqual(['busy:true', 'invalidate', 'open:ses_new', 'busy:false']);
    expect(deps.toast.success).toHaveBeenCalledWith('已准备 1 个模板会话。');
  });

  it('quietly and without navigation it reports nothing and stays put', async () => {
    const { actions, deps } = setup({ sessions });
    expect(await actions.materialize({ quiet: true, navigate: false })).toBe('ses_new');
    expect(deps.toast.success).not.toHaveBeenCalled();
    expect(deps.openSession).not.toHaveBeenCalled();
  });

  it('without a server scope: an error toast unless quiet, and nothing else', async () => {
    const { actions, deps } = setup({ sessions }, { materializeOnServer: vi.fn(async () => null) });
    expect(await actions.materialize()).toBeNull();
    expect(deps.toast.error).toHaveBeenCalledWith(NO_SCOPE_TEXT);
    expect(deps.invalidateAfterMaterialize).not.toHaveBeenCalled();
    vi.mocked(deps.toast.error).mockClear();
    await actions.materialize({ quiet: true });
    expect(deps.toast.error).not.toHaveBeenCalled();
  });

  it('a failure is an error toast with no result, and busy ends', async () => {
    const { actions, deps, calls } = setup({ sessions }, { materializeOnServer: vi.fn(async () => Promise.reject(new Error('OpenCode did not answer'))) });
    expect(await actions.materialize()).toBeNull();
    expect(deps.toast.error).toHaveBeenCalledWith('OpenCode did not answer');
    expect(calls.at(-1)).toBe('busy:false');
  });

  it('needs a connection, template sessions and no preparation in progress', async () => {
    for (const [value, overrides] of [
      [{ sessions }, { hasConnection: () => false }],
      [{ sessions: 'not a list' }, {}],
      [{ sessions }, { isBusy: () => true }],
    ] as const) {
      const { actions, deps } = setup(value, overrides);
      expect(await actions.materialize()).toBeNull();
      expect(deps.materializeOnServer).not.toHaveBeenCalled();
    }
  });
});

describe('runStarter', () => {
  const withStarters = (starters: unknown[], extra: Record<string, unknown> = {}) => ({ sessions, emptyState: { starters }, ...extra });

  it.each([
    ['a prompt starter fills the composer', { kind: 'prompt', title: 'Fix', prompt: 'fix the bug' }, ['composer:fix the bug'], 'success', '已将 Fix 加载到输入框。'],
    ['a kindless starter with a prompt is a prompt starter', { prompt: 'say hi' }, ['composer:say hi'], 'success', '已将 starter 加载到输入框。'],
    ['a prompt starter without a prompt is refused', { kind: 'prompt', title: 'Empty' }, [], 'error', '这个模板没有定义提示词。'],
    ['a session starter opens a new session with its prompt', { kind: 'session', title: 'New', prompt: 'go' }, ['composer:go', 'open:ses_made'], 'success', '已打开 New。'],
    ['connect-openai only explains', { kind: 'action', action: 'connect-openai' }, [], 'message', '当前版本默认使用内置模型，无需单独连接模型服务。'],
  ])('%s', async (_name, starter, wantCalls, kind, text) => {
    const { actions, deps, calls } = setup(withStarters([{ id: 's1', ...starter }]));
    await actions.runStarter('s1');
    expect(calls.filter((c) => !c.startsWith('busy'))).toEqual(wantCalls);
    expect(deps.toast[kind as 'success' | 'error' | 'message']).toHaveBeenCalledWith(text);
  });

  it('a starter with only a title opens the prepared first-load session, else prepares it', async () => {
    const prepared = withStarters([{ id: 's1', title: 'Tour me' }], { materialized: { sessions: { hydratedAt: 1, items: [{ templateId: 'tour', sessionId: 'ses_old' }] } } });
    const first = setup(prepared);
    await first.actions.runStarter('s1');
    expect(first.deps.materializeOnServer).not.toHaveBeenCalled();
    expect(first.calls).toEqual(['open:ses_old']);
    expect(first.deps.toast.success).toHaveBeenCalledWith('已打开 Tour me。');

    const fresh = setup(withStarters([{ id: 's1', title: 'Tour me' }]));
    await fresh.actions.runStarter('s1');
    expect(fresh.calls).toContain('open:ses_new');
    expect(fresh.deps.toast.success).toHaveBeenCalledWith('已准备 Tour me。');

    const failing = setup(withStarters([{ id: 's1', title: 'Tour me' }]), { materializeOnServer: vi.fn(async () => ({ created: 0 })) });
    await failing.actions.runStarter('s1');
    expect(failing.deps.toast.error).toHaveBeenCalledWith('这个模板暂时无法准备。');
  });

  it('an unknown starter or a session starter without a workspace', async () => {
    const unknown = setup(withStarters([{ id: 's1', prompt: 'x' }]));
    await unknown.actions.runStarter('nope');
    expect(unknown.calls).toEqual([]);
    const noWorkspace = setup(withStarters([{ id: 's1', kind: 'session' }]), { hasConnection: () => false });
    await noWorkspace.actions.runStarter('s1');
    expect(noWorkspace.deps.createSession).not.toHaveBeenCalled();
    expect(noWorkspace.deps.toast.error).toHaveBeenCalledWith('开始模板会话前请先选择工作区。');
  });
});
