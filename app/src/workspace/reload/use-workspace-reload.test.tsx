import { QueryClient } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { EngineInfo, WorkspaceInfo, WorkspaceList } from '@/clients/native/types';
import { appActions } from '@/core/store/app-actions';
import { appStore } from '@/core/store/app-store';
import { asOwnChange } from './own-changes';
import { pathInWorkspace, useWorkspaceReload } from './use-workspace-reload';

const m = vi.hoisted(() => ({
  calls: [] as string[],
  tarnwell: null as unknown,
  listeners: new Map<string, (payload: unknown) => void>(),
  toast: Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn(), info: vi.fn(), loading: vi.fn(), dismiss: vi.fn() }),
}));

vi.mock('sonner', () => ({ toast: m.toast }));
vi.mock('@/core/bridge/runtime', () => ({ isDesktopRuntime: () => true }));
vi.mock('@/core/bridge/host', () => ({
  hostBridge: () => ({ listen: (event: string, handler: (payload: unknown) => void) => (m.listeners.set(event, handler), () => m.listeners.delete(event)) }),
}));
vi.mock('@/clients/native/commands', () => ({
  nativeEngineStop: vi.fn(async () => void m.calls.push('engine_stop')),
  nativeEngineStart: vi.fn(async (path: string) => {
    m.calls.push(`engine_start ${path}`);
    return { running: true, baseUrl: 'http://127.0.0.1:5000', opencodeUsername: 'u', opencodePassword: 'p' };
  }),
  nativeWorkspaceTarnwellRead: vi.fn(async () => m.tarnwell),
  nativeWorkspaceTarnwellWrite: vi.fn(async (_path: string, config: unknown) => {
    m.calls.push(`write ${JSON.stringify(config)}`);
    return { ok: true, status: 0, stdout: '', stderr: '' };
  }),
}));
vi.mock('@/clients/opencode/client', async (original) => ({
  ...(await original<object>()),
  createOpencodeApiClient: (baseUrl: string) => ({ global: { health: async () => (m.calls.push(`health ${baseUrl}`), { data: { healthy: true } }) } }),
}));

const workspace = { id: 'a', name: 'a', path: '/w/a', workspaceType: 'local', preset: 'starter' } as WorkspaceInfo;
const list: WorkspaceList = { selectedId: 'a', watchedId: 'a', workspaces: [workspace] };

const setStatus = vi.fn();

function mount(initial: { activating?: boolean } = {}) {
  const queryClient = new QueryClient();
  return renderHook(({ activating }) => useWorkspaceReload({ isDesktop: true, queryClient, workspace, connection: null, serverInfo: null, list, setStatus, activating }), {
    initialProps: initial,
  });
}

beforeEach(() => {
  m.calls.length = 0;
  setStatus.mockClear();
  m.toast.error.mockClear();
  m.tarnwell = { version: 1, workspace: null, authorizedRoots: ['/w/a'], reload: null };
  appActions.setSelectedWorkspaceId('a');
  appActions.clearReloadRequired();
});
afterEach(() => {
  appActions.clearReloadRequired();
  appActions.setSelectedWorkspaceId(null);
});

const engineCalls = () => m.calls.filter((call) => call.startsWith('engine_'));

describe('automatic reload', () => {
  it('waits for every session (sub-sessions included) to be idle, then reloads once', async () => {
    const view = mount();
    await waitFor(() => expect(view.result.current.fields.reloadExecutionPolicy.mode).toBe('auto'));
    act(() => {
      appActions.setSessionStatus('parent', 'busy');
      appActions.setSessionStatus('child', 'retry');
      appActions.markReloadRequired('skills', { type: 'skill', name: 'review', action: 'updated' });
    });
    act(() => appActions.setSessionStatus('parent', 'idle'));
    expect(engineCalls()).toEqual([]);
    act(() => appActions.markReloadRequired('skills', { type: 'skill', name: 'review', action: 'updated' }));
    act(() => appActions.setSessionStatus('child', 'idle'));
    await waitFor(() => expect(appStore.state.reload.pending).toBe(false));
    expect(engineCalls()).toEqual(['engine_stop', 'engine_start /w/a']);
    expect(m.toast.success).toHaveBeenCalledWith('引擎已重载。');
    expect(m.toast.dismiss).toHaveBeenCalledWith('engine-start-failure');
    expect(setStatus).toHaveBeenLastCalledWith('a', { status: 'connected', message: null });
  });

  it('a reload asked for while the automatic one runs joins it: one save, one reload', async () => {
    m.toast.success.mockClear();
    const commands = await import('@/clients/native/commands');
    let release = () => {};
    vi.mocked(commands.nativeEngineStop).mockImplementationOnce(async () => {
      m.calls.push('engine_stop');
      await new Promise<void>((resolve) => (release = resolve));
      return { running: false } as EngineInfo;
    });
    const view = mount();
    await waitFor(() => expect(view.result.current.fields.reloadExecutionPolicy.mode).toBe('auto'));
    // The skills section's save: its mark starts the automatic reload, then
    // it asks for a reload itself while that one still runs.
    act(() => appActions.markReloadRequired('skills', { type: 'skill', name: 'review', action: 'updated' }));
    await waitFor(() => expect(view.result.current.fields.reloadBusy).toBe(true));
    let asked: Promise<boolean> | undefined;
    act(() => {
      asked = view.result.current.operations.reloadWorkspaceEngine();
    });
    release();
    await act(async () => expect(await asked).toBe(true));
    await waitFor(() => expect(appStore.state.reload.pending).toBe(false));
    expect(engineCalls()).toEqual(['engine_stop', 'engine_start /w/a']);
    expect(m.toast.success.mock.calls.filter(([text]) => text === '引擎已重载。')).toHaveLength(1);
  });

  // Two quick saves: the second is marked while the engine the first asked
  // for starts. The engine that comes up may not hold it, so no notice says
  // everything is applied: automatically a second reload follows and tells
  // it once; by hand the notice says at once that another reload is needed.
  it.each([
    ['automatic', null, ['engine_stop', 'engine_start /w/a', 'engine_stop', 'engine_start /w/a'], [['引擎已重载。']], []],
    ['by hand', { auto: false, resume: false }, ['engine_stop', 'engine_start /w/a'], [], [['引擎已重载，但重载开始后又有更改，需要再次重新加载才能生效。']]],
  ])('two quick saves, reload %s: one notice tells what happened', async (_, reload, engine, successes, infos) => {
    m.tarnwell = { version: 1, workspace: null, authorizedRoots: ['/w/a'], reload };
    m.toast.success.mockClear();
    m.toast.info.mockClear();
    const commands = await import('@/clients/native/commands');
    let release = () => {};
    vi.mocked(commands.nativeEngineStart).mockImplementationOnce(async (path: string) => {
      m.calls.push(`engine_start ${path}`);
      await new Promise<void>((resolve) => (release = resolve));
      return { running: true, baseUrl: 'http://127.0.0.1:5000', opencodeUsername: 'u', opencodePassword: 'p' } as EngineInfo;
    });
    const view = mount();
    await waitFor(() => expect(view.result.current.fields.workspaceAutoReloadLoaded).toBe(true));
    act(() => appActions.markReloadRequired('config', { type: 'config', name: 'opencode.jsonc', action: 'updated' }));
    if (reload) act(() => appActions.requestReloadApply());
    await waitFor(() => expect(engineCalls()).toEqual(['engine_stop', 'engine_start /w/a']));
    act(() => appActions.markReloadRequired('config', { type: 'config', name: 'opencode.jsonc', action: 'updated' }));
    release();
    await waitFor(() => expect(engineCalls()).toEqual(engine));
    await waitFor(() => expect(view.result.current.fields.reloadBusy).toBe(false));
    await waitFor(() => expect(m.toast.success.mock.calls.length + m.toast.info.mock.calls.length).toBe(1));
    expect(m.toast.success.mock.calls).toEqual(successes);
    expect(m.toast.info.mock.calls).toEqual(infos);
    expect(appStore.state.reload.pending).toBe(reload !== null);
  });

  it('with auto reload off waits for the request, and a failed reload is not retried for the same stamp', async () => {
    m.tarnwell = { version: 1, workspace: null, authorizedRoots: [], reload: { auto: false, resume: false } };
    const commands = await import('@/clients/native/commands');
    vi.mocked(commands.nativeEngineStart).mockRejectedValueOnce(new Error('port busy'));
    const view = mount();
    await waitFor(() => expect(view.result.current.fields.workspaceAutoReloadLoaded).toBe(true));
    expect(view.result.current.fields.reloadExecutionPolicy.mode).toBe('manual');
    act(() => appActions.markReloadRequired('config', null));
    await act(async () => {});
    expect(engineCalls()).toEqual([]);
    act(() => appActions.requestReloadApply());
    await waitFor(() => expect(m.toast.error).toHaveBeenCalledWith('引擎无法启动：port busy', expect.objectContaining({ id: 'engine-start-failure' })));
    expect(setStatus).toHaveBeenLastCalledWith('a', { status: 'error', message: '引擎无法启动：port busy' });
    await waitFor(() => expect(view.result.current.fields.reloadBusy).toBe(false));
    expect(appStore.state.reload.pending).toBe(true);
    act(() => appActions.setSessionStatus('s', 'idle'));
    await act(async () => {});
    expect(engineCalls()).toEqual(['engine_stop']);
  });

  it('a missing custom binary fails in one short sentence, the core\'s text folded, and marks the workspace failed', async () => {
    const commands = await import('@/clients/native/commands');
    const notFound = `OpenCode CLI not found.\n\nInstall with:\n- npm install -g opencode-ai@1.0.0\n\nNotes:\ncustom: /gone/opencode\nmissing: /gone/opencode`;
    vi.mocked(commands.nativeEngineStart).mockRejectedValueOnce(new Error(notFound));
    act(() => {
      appActions.setEngineCustomBinPath('/gone/opencode');
      appActions.setEngineSource('custom');
    });
    try {
      const view = mount();
      await act(async () => void (await view.result.current.operations.reloadWorkspaceEngine()));
      expect(m.toast.error).toHaveBeenCalledTimes(1);
      const [summary, options] = m.toast.error.mock.calls[0] as [string, { id: string; action?: { label: string } }];
      expect(summary).toBe('找不到自定义 OpenCode 引擎：/gone/opencode。可在“高级”中改用内置或 PATH。');
      expect(summary.length).toBeLessThan(80);
      expect(options).toMatchObject({ id: 'engine-start-failure', action: { label: '打开高级' } });
      expect(setStatus).toHaveBeenLastCalledWith('a', { status: 'error', message: summary });
      expect(view.result.current.fields.reloadBusy).toBe(false);
    } finally {
      act(() => {
        appActions.setEngineSource('sidecar');
        appActions.setEngineCustomBinPath('');
      });
    }
  });

  it('the workspace watcher raises the banner only for files of the selected workspace, and saving the setting writes the file', async () => {
    const view = mount();
    await waitFor(() => expect(view.result.current.fields.workspaceAutoReloadEnabled).toBe(true));
    await act(async () => void (await view.result.current.operations.setWorkspaceAutoReloadEnabled(false)));
    expect(view.result.current.fields.reloadExecutionPolicy.mode).toBe('manual');
    // The file had no reload section: only the switch goes in (the core leaves the null resume out).
    expect(m.calls.find((call) => call.startsWith('write '))).toContain('"reload":{"auto":false,"resume":null}');
    const emit = m.listeners.get('corvina://reload-required')!;
    act(() => emit({ reason: 'skills', path: '/w/other/.opencode/skills/x/SKILL.md' }));
    expect(appStore.state.reload.pending).toBe(false);
    act(() => emit({ reason: 'skills', path: '/w/a/.opencode/skills/x/SKILL.md' }));
    expect(appStore.state.reload).toMatchObject({ pending: true, reasons: ['skills'], trigger: { type: 'skill', name: 'x' } });
  });

  it('a change marked while the engine starts is not lost: the engine reloads again for it', async () => {
    const commands = await import('@/clients/native/commands');
    let started = () => {};
    let release = () => {};
    vi.mocked(commands.nativeEngineStart).mockImplementationOnce(async (path: string) => {
      m.calls.push(`engine_start ${path}`);
      started();
      await new Promise<void>((resolve) => (release = resolve));
      return { running: true, baseUrl: 'http://127.0.0.1:5000', opencodeUsername: 'u', opencodePassword: 'p' } as EngineInfo;
    });
    const view = mount();
    await waitFor(() => expect(view.result.current.fields.reloadExecutionPolicy.mode).toBe('auto'));
    const starting = new Promise<void>((resolve) => (started = resolve));
    act(() => appActions.markReloadRequired('mcp', { type: 'mcp', name: 'echo', action: 'updated' }));
    await act(() => starting);
    // The new engine is reading the files as the user removes a server.
    act(() => appActions.markReloadRequired('mcp', { type: 'mcp', name: 'echo-two', action: 'removed' }));
    release();
    await waitFor(() => expect(engineCalls()).toEqual(['engine_stop', 'engine_start /w/a', 'engine_stop', 'engine_start /w/a']));
    await waitFor(() => expect(appStore.state.reload.pending).toBe(false));
  });

  it('a switch writes only itself: the stored resume preference stays for when auto reload comes back', async () => {
    m.tarnwell = { version: 1, workspace: null, authorizedRoots: ['/w/a'], reload: { auto: true, resume: true } };
    const view = mount();
    await waitFor(() => expect(view.result.current.fields.workspaceAutoReloadResumeEnabled).toBe(true));
    await act(async () => void (await view.result.current.operations.setWorkspaceAutoReloadEnabled(false)));
    expect(m.calls.filter((call) => call.startsWith('write '))).toEqual([`write ${JSON.stringify({ ...(m.tarnwell as object), reload: { auto: false, resume: true } })}`]);
    expect(view.result.current.fields).toMatchObject({ workspaceAutoReloadEnabled: false, workspaceAutoReloadResumeEnabled: false });
  });

  it('a workspace file that cannot be read is reported, not taken as read', async () => {
    const commands = await import('@/clients/native/commands');
    vi.mocked(commands.nativeWorkspaceTarnwellRead).mockRejectedValueOnce(new Error('Failed to parse /w/a/.opencode/tarnwell.json: parse error at line 2, column 3'));
    const view = mount();
    await waitFor(() => expect(view.result.current.fields.workspaceAutoReloadLoaded).toBe(true));
    expect(view.result.current.fields.workspaceAutoReloadError).toBe('Failed to parse /w/a/.opencode/tarnwell.json: parse error at line 2, column 3');
    // Mended by hand, then read again.
    m.tarnwell = { version: 1, workspace: null, authorizedRoots: ['/w/a'], reload: { auto: false, resume: false } };
    act(() => view.result.current.operations.rereadWorkspaceAutoReload());
    await waitFor(() => expect(view.result.current.fields.workspaceAutoReloadError).toBeNull());
    expect(view.result.current.fields.workspaceAutoReloadEnabled).toBe(false);
  });

  it('a switch to what the file already says writes nothing', async () => {
    m.tarnwell = { version: 1, workspace: { name: 'a' }, authorizedRoots: ['/w/a'], reload: { auto: true, resume: false } };
    const view = mount();
    await waitFor(() => expect(view.result.current.fields.workspaceAutoReloadEnabled).toBe(true));
    // The file was switched off by hand since it was read.
    m.tarnwell = { version: 1, workspace: { name: 'a' }, authorizedRoots: ['/w/a'], reload: { auto: false, resume: false } };
    let saved: boolean | undefined;
    await act(async () => void (saved = await view.result.current.operations.setWorkspaceAutoReloadEnabled(false)));
    expect(saved).toBe(true);
    expect(m.calls.filter((call) => call.startsWith('write '))).toEqual([]);
    expect(view.result.current.fields.workspaceAutoReloadEnabled).toBe(false);
  });

  it("the watcher's report of a file the interface writes itself adds no notice; the save's own does", async () => {
    const view = mount();
    await waitFor(() => expect(view.result.current.fields.workspaceAutoReloadLoaded).toBe(true));
    await act(() => view.result.current.operations.setWorkspaceAutoReloadEnabled(false));
    const emit = m.listeners.get('corvina://reload-required')!;
    let written = () => {};
    const save = asOwnChange(async () => {
      await new Promise<void>((resolve) => (written = resolve));
      appActions.markReloadRequired('mcp', { type: 'mcp', name: 'echo', action: 'added' });
    });
    act(() => emit({ reason: 'config', path: '/w/a/opencode.json' }));
    expect(appStore.state.reload.pending).toBe(false);
    await act(async () => {
      written();
      await save;
    });
    expect(appStore.state.reload).toMatchObject({ pending: true, reasons: ['mcp'], trigger: { name: 'echo' } });
    // Once the save is done, a change made outside it is reported again.
    act(() => emit({ reason: 'config', path: '/w/a/opencode.json' }));
    expect(appStore.state.reload).toMatchObject({ reasons: ['mcp', 'config'], trigger: { name: 'echo' } });
  });
});

describe('while an activation starts the engine', () => {
  it('the file the start writes asks for no reload, and a reload already pending runs once the activation ends', async () => {
    const view = mount({ activating: true });
    await waitFor(() => expect(view.result.current.fields.reloadExecutionPolicy.mode).toBe('auto'));
    // The core writes the missing project configuration just before OpenCode starts.
    act(() => m.listeners.get('corvina://reload-required')!({ reason: 'config', path: '/w/a/opencode.jsonc' }));
    expect(appStore.state.reload.pending).toBe(false);
    // A change the agent made earlier waits: a reload now would stop the engine the activation waits for.
    act(() => appActions.markReloadRequired('skills', { type: 'skill', name: 'review', action: 'updated' }));
    await act(async () => await new Promise((resolve) => setTimeout(resolve, 0)));
    expect(engineCalls()).toEqual([]);
    view.rerender({ activating: false });
    await waitFor(() => expect(appStore.state.reload.pending).toBe(false));
    expect(engineCalls()).toEqual(['engine_stop', 'engine_start /w/a']);
    // Once the engine runs, the watcher's events count again.
    act(() => m.listeners.get('corvina://reload-required')!({ reason: 'config', path: '/w/a/opencode.jsonc' }));
    expect(appStore.state.reload.pending).toBe(true);
  });
});

describe('pathInWorkspace', () => {
  it.each([
    ['/w/a/.opencode/x', '/w/a', true],
    ['/w/ab/.opencode/x', '/w/a', false],
    ['C:\\w\\a\\opencode.json', 'C:\\w\\a\\', true],
    ['/w/a/x', '', false],
  ])('%s in %s', (path, root, want) => expect(pathInWorkspace(path, root)).toBe(want));
});
