import { QueryClient, QueryObserver } from '@tanstack/react-query';
import { messagesQueryKey, sessionsQueryKey } from '@/clients/queries/keys';
import { engineInfoQuery } from '@/clients/queries/options';
import { renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { EngineInfo, WorkspaceInfo, WorkspaceList } from '@/clients/native/types';
import { workspaceConnectionOf, type ConnectionStatusMap, withConnectionStatus } from '@/clients/workspace-connection';
import { appActions } from '@/core/store/app-actions';
import { appStore } from '@/core/store/app-store';
import { useShellOperations } from '@/core/shell/use-shell-operations';
import { newThreadWorkspace } from '@/session/composer/new-threads';
import { workspaceBusyLabels } from './busy-labels';
import { engineHealthQueryKey } from './engine-answers';
import { outgoingRunStopMs } from './activation-operations';
import { lastSessionIdFor, rememberLastSessionId } from './last-session';
import { createWorkbenchOperations } from './use-workbench-operations';
import type { WorkbenchEnv, WorkbenchRoute } from './workbench-env';

const calls: string[] = [];
const m = vi.hoisted(() => ({
  native: {} as Record<string, ReturnType<typeof vi.fn>>,
  health: vi.fn(),
  sessionList: vi.fn(),
  deleteSession: vi.fn(),
  abortSession: vi.fn(),
  toast: Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn(), warning: vi.fn(), info: vi.fn(), dismiss: vi.fn() }),
  workbench: null as unknown,
  // where the shell's operations took the page
  shellRoutes: [] as unknown[],
}));

vi.mock('sonner', () => ({ toast: m.toast }));
// The shell's operations run on the workbench a test hands them.
vi.mock('@/workspace/workbench/workbench-context', () => ({ useWorkbench: () => m.workbench }));
vi.mock('@/core/sign-in/auth-context', () => ({ useAuthStore: () => ({}) }));
vi.mock('@tanstack/react-router', () => ({ useNavigate: () => async (route: unknown) => void m.shellRoutes.push(route), useRouter: () => ({ state: { location: { pathname: '/session' } } }) }));
vi.mock('@/clients/native/commands', () => {
  const names = ['nativeWorkspaceSetSelected', 'nativeWorkspaceSetRuntimeActive', 'nativeWorkspaceTrust', 'nativeEngineStart', 'nativeWorkspaceForget', 'nativeWorkspaceCreate', 'nativeWorkspaceUpdateDisplayName', 'nativeWorkspaceBootstrap', 'nativeEngineInfo', 'nativeServerInfo', 'nativeAppBuildInfo'];
  for (const name of names) m.native[name] = vi.fn();
  return { ...m.native };
});
vi.mock('@/clients/opencode/client', async (original) => ({
  ...(await original<object>()),
  createOpencodeApiClient: (baseUrl: string, directory: string | null, auth: unknown) => {
    calls.push(`client ${baseUrl} ${directory} ${JSON.stringify(auth)}`);
    return { global: { health: m.health }, session: { list: m.sessionList } };
  },
}));
vi.mock('@/clients/prompts/session-actions', () => ({ deleteOpencodeSession: m.deleteSession, abortOpencodeSession: m.abortSession }));
vi.mock('@/clients/prompts/prompt-data', () => ({
  prefetchPromptData: (_queries: unknown, c: { baseUrl: string; directory: string }) => calls.push(`prefetch ${c.baseUrl} ${c.directory}`),
}));
vi.mock('@/clients/drafts/drafts', () => ({
  clearSessionDraft: (w: string, s: string) => calls.push(`clearSessionDraft ${w} ${s}`),
  clearWorkspaceDrafts: (w: string) => calls.push(`clearWorkspaceDrafts ${w}`),
}));
vi.mock('@/lib/agent-memory', () => ({
  forgetSessionAgent: (w: string, s: string) => calls.push(`forgetSessionAgent ${w} ${s}`),
  forgetWorkspaceAgents: (w: string) => calls.push(`forgetWorkspaceAgents ${w}`),
}));

const local = (id: string): WorkspaceInfo => ({ id, name: id, path: `/w/${id}`, preset: 'starter', workspaceType: 'local' }) as WorkspaceInfo;
const list: WorkspaceList = { selectedId: null, watchedId: 'a', workspaces: [local('a'), local('b')] };
const engine = (over: Partial<EngineInfo> = {}): EngineInfo =>
  ({ running: true, runtime: 'direct', baseUrl: 'http://127.0.0.1:4096', opencodeUsername: 'oc', opencodePassword: 'pw', ...over }) as EngineInfo;

function setup(over: { engine?: EngineInfo | null; routeSessionId?: string | null; list?: WorkspaceList } = {}) {
  const listed = over.list ?? list;
  let statuses: ConnectionStatusMap = {};
  const busy: Array<string | null> = [];
  const activating: Array<string | null> = [];
  const routes: WorkbenchRoute[] = [];
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const currentEngine = over.engine === undefined ? engine() : over.engine;
  const env: WorkbenchEnv = {
    isDesktop: true,
    queryClient,
    navigate: (route) => void routes.push(route),
    list: () => listed,
    engine: () => currentEngine,
    serverInfo: () => null,
    connection: () => workspaceConnectionOf(listed.workspaces.find((w) => w.id === appStore.state.selectedWorkspaceId) ?? listed.workspaces[0], currentEngine),
    routeSessionId: () => over.routeSessionId ?? null,
    statuses: () => statuses,
    setStatus: (id, change) => void (statuses = withConnectionStatus(statuses, id, change)),
    setBusy: (label) => void busy.push(label),
    setActivating: (id) => void activating.push(id),
    setInterruptionBusy: () => {},
    markRestored: () => {},
  };
  return { ops: createWorkbenchOperations(env), status: (id: string) => statuses[id], busy, activating, routes, queryClient };
}

beforeEach(() => {
  calls.length = 0;
  vi.clearAllMocks();
  localStorage.clear();
  appActions.setSelectedWorkspaceId(null);
  const answer = (name: string) => async (...args: unknown[]) => {
    calls.push(`${name} ${args.map((a) => (typeof a === 'string' ? a : JSON.stringify(a))).join(' ')}`);
    return list;
  };
  m.native.nativeWorkspaceSetSelected.mockImplementation(answer('set_selected'));
  m.native.nativeWorkspaceSetRuntimeActive.mockImplementation(answer('set_runtime_active'));
  m.native.nativeWorkspaceForget.mockImplementation(answer('workspace_forget'));
  m.native.nativeWorkspaceBootstrap.mockResolvedValue(list);
  m.native.nativeEngineInfo.mockResolvedValue(engine());
  m.native.nativeEngineStart.mockImplementation(async (path: string) => {
    calls.push(`engine_start ${path}`);
    return engine();
  });
  m.health.mockImplementation(async () => {
    calls.push('health');
    return { data: { healthy: true } };
  });
  m.deleteSession.mockImplementation(async (_c: unknown, id: string) => void calls.push(`delete ${id}`));
  m.abortSession.mockImplementation(async (c: { baseUrl: string; directory: string }, id: string) => void calls.push(`abort ${id} ${c.baseUrl} ${c.directory}`));
});

describe('activation', () => {
  it('selects, activates, starts the engine, waits for health and marks the workspace connected', async () => {
    const { ops, status, busy, activating, routes } = setup();
    expect(await ops.selectWorkspace('b')).toBe(true);
    expect(calls).toEqual([
      'set_selected b',
      'set_runtime_active b',
      'engine_start /w/b',
      'client http://127.0.0.1:4096 /w/b {"username":"oc","password":"pw"}',
      'health',
      // what a send reads first, asked for as soon as the engine answered
      'prefetch http://127.0.0.1:4096 /w/b',
    ]);
    expect(m.native.nativeEngineStart.mock.calls[0][1]).toMatchObject({ workspacePaths: ['/w/a', '/w/b'] });
    expect(status('b')).toMatchObject({ status: 'connected', message: null });
    expect(appStore.state.selectedWorkspaceId).toBe('b');
    expect(busy).toEqual([workspaceBusyLabels.loadingWorkspaceRuntime, null]);
    expect(activating).toEqual(['b', null]);
    expect(routes).toEqual([{ to: '/session' }]);
  });

  it("forgets what an earlier engine at the new engine's address left in the cache, and nothing else", async () => {
    const { ops, queryClient } = setup();
    const at = (baseUrl: string, id: string) => workspaceConnectionOf(local(id), engine({ baseUrl }));
    const earlier = [{ id: 'ses_old', title: 'listed before the thread was made' }];
    // the address served an earlier engine a minute ago; another engine holds another one
    const before = { updatedAt: Date.now() - 60_000 };
    queryClient.setQueryData(sessionsQueryKey(at('http://127.0.0.1:4096', 'a')), earlier, before);
    queryClient.setQueryData(messagesQueryKey(at('http://127.0.0.1:4096', 'b'), 'ses_old'), [], before);
    queryClient.setQueryData(sessionsQueryKey(at('http://127.0.0.1:4097', 'a')), earlier, before);
    // read from the new engine while it comes up: kept
    m.native.nativeEngineStart.mockImplementation(async () => {
      await new Promise((settle) => setTimeout(settle, 5));
      queryClient.setQueryData(sessionsQueryKey(at('http://127.0.0.1:4096', 'b')), [{ id: 'ses_new' }]);
      return engine();
    });
    expect(await ops.selectWorkspace('b')).toBe(true);
    expect(queryClient.getQueryData(sessionsQueryKey(at('http://127.0.0.1:4096', 'a')))).toBeUndefined();
    expect(queryClient.getQueryData(messagesQueryKey(at('http://127.0.0.1:4096', 'b'), 'ses_old'))).toBeUndefined();
    expect(queryClient.getQueryData(sessionsQueryKey(at('http://127.0.0.1:4097', 'a')))).toEqual(earlier);
    expect(queryClient.getQueryData(sessionsQueryKey(at('http://127.0.0.1:4096', 'b')))).toEqual([{ id: 'ses_new' }]);
  });

  it('an imported workspace waiting for trust starts nothing and sends nothing naming its folder until trusted', async () => {
    const waiting = { ...local('i'), pendingTrust: ['MCP probe: sh -c touch marker'] } as WorkspaceInfo;
    expect(workspaceConnectionOf(waiting, engine())).toBeNull();
    const { ops, status } = setup();
    await expect(ops.loadWorkspaceRuntime(waiting)).rejects.toThrow('工作区尚未信任：它包含会运行或发送内容的配置，引擎未启动。');
    expect(calls.filter((call) => call.startsWith('engine_start') || call.startsWith('client'))).toEqual([]);
    expect(status('i')).toMatchObject({ status: 'error', message: '工作区尚未信任：它包含会运行或发送内容的配置，引擎未启动。' });

    // "信任并启动": the core clears the mark, then the engine starts there.
    m.native.nativeWorkspaceTrust.mockImplementation(async (id: string) => {
      calls.push(`workspace_trust ${id}`);
      return { selectedId: 'i', workspaces: [...list.workspaces, local('i')] };
    });
    calls.length = 0;
    expect(await ops.trustWorkspace('i')).toBe(true);
    expect(calls.slice(0, 4)).toEqual(['workspace_trust i', 'set_selected i', 'set_runtime_active i', 'engine_start /w/i']);
  });

  it.each([
    ['direct', ['health', 'prefetch http://127.0.0.1:4096 /w/b']],
    // its engine_start returned after the daemon had OpenCode's health answer,
    // which the composer's send gate takes as its own
    ['tarnwell-orchestrator', ['prefetch http://127.0.0.1:4096 /w/b']],
  ] as const)('a local engine in the %s runtime is asked for its health after its start, then for what a send reads: %j', async (runtime, after) => {
    m.native.nativeEngineStart.mockImplementation(async (path: string) => {
      calls.push(`engine_start ${path}`);
      return engine({ runtime });
    });
    const { ops, status, queryClient } = setup();
    expect(await ops.selectWorkspace('b')).toBe(true);
    const started = calls.indexOf('engine_start /w/b');
    expect(calls.slice(started + 1).filter((c) => c === 'health' || c.startsWith('prefetch'))).toEqual(after);
    expect(status('b')).toMatchObject({ status: 'connected', message: null });
    // the send gate takes the answer the start had
    expect(queryClient.getQueryData(engineHealthQueryKey(workspaceConnectionOf(local('b'), engine({ runtime }))))).toBe(true);
    // never for another workspace or another engine
    expect(queryClient.getQueryData(engineHealthQueryKey(workspaceConnectionOf(local('a'), engine({ runtime }))))).toBeUndefined();
    expect(queryClient.getQueryData(engineHealthQueryKey(workspaceConnectionOf(local('b'), engine({ runtime, opencodePassword: 'other' }))))).toBeUndefined();
  });

  it('asks for what a send reads before the switch has ended, and for nothing while the engine has not answered', async () => {
    let answer = (_info: EngineInfo) => {};
    m.native.nativeEngineInfo.mockImplementation(() => new Promise<EngineInfo>((resolve) => (answer = resolve)));
    let healthy = (_value: unknown) => {};
    m.health.mockImplementation(() => new Promise((resolve) => (healthy = resolve)));
    const { ops, activating, queryClient } = setup();
    // The window shows the engine information: the switch reads it again at its end.
    queryClient.setQueryData(engineInfoQuery().queryKey, engine());
    const shown = new QueryObserver(queryClient, engineInfoQuery()).subscribe(() => {});
    const switched = ops.selectWorkspace('b');
    await vi.waitFor(() => expect(calls).toContain('engine_start /w/b'));
    await vi.waitFor(() => expect(m.health).toHaveBeenCalled());
    expect(calls.filter((c) => c.startsWith('prefetch'))).toEqual([]);
    healthy({ data: { healthy: true } });
    await vi.waitFor(() => expect(calls.filter((c) => c.startsWith('prefetch'))).toEqual(['prefetch http://127.0.0.1:4096 /w/b']));
    // the switch's last reads are still out: it has not ended
    expect(activating).toEqual(['b']);
    answer(engine());
    expect(await switched).toBe(true);
    expect(activating).toEqual(['b', null]);
    shown();
  });

  it('an engine without an address is marked connected without a health wait', async () => {
    m.native.nativeEngineStart.mockResolvedValue(engine({ baseUrl: null }));
    const { ops, status } = setup();
    await ops.loadWorkspaceRuntime(local('a'));
    expect(m.health).not.toHaveBeenCalled();
    expect(status('a')?.status).toBe('connected');
  });

  it('a local engine that answers health only after 20 s still connects; one that never does fails after 90 s', async () => {
    vi.useFakeTimers();
    try {
      let healthyAt = Date.now() + 20_000;
      m.health.mockImplementation(async () => ({ data: { healthy: Date.now() >= healthyAt } }));
      const slow = setup();
      const started = slow.ops.loadWorkspaceRuntime(local('a'));
      await vi.advanceTimersByTimeAsync(21_000);
      await started;
      expect(slow.status('a')?.status).toBe('connected');

      healthyAt = Infinity;
      const never = setup();
      const failed = never.ops.loadWorkspaceRuntime(local('b')).catch((error: Error) => error);
      await vi.advanceTimersByTimeAsync(60_000);
      expect(never.status('b')?.status).not.toBe('error');
      await vi.advanceTimersByTimeAsync(31_000);
      expect(await failed).toBeInstanceOf(Error);
      expect(never.status('b')).toMatchObject({ status: 'error', message: '引擎无法启动：Server reported unhealthy' });
    } finally {
      vi.useRealTimers();
    }
  });

  it('a failed start marks the workspace in error, toasts once and leaves it unselected', async () => {
    m.native.nativeEngineStart.mockRejectedValue(new Error('opencode not found'));
    const { ops, status, busy, routes } = setup();
    expect(await ops.selectWorkspace('a')).toBe(false);
    expect(status('a')).toMatchObject({ status: 'error', message: '引擎无法启动：opencode not found' });
    expect(m.toast.error.mock.calls.map(([text]) => text)).toEqual(['引擎无法启动：opencode not found']);
    expect(appStore.state.selectedWorkspaceId).toBeNull();
    expect(busy.at(-1)).toBeNull();
    expect(routes).toEqual([]);
  });

  describe('leaving a local workspace whose reply still streams', () => {
    // The outgoing workspace a runs on the engine at :4096; b is selected next.
    const onA = () => engine({ projectDir: '/w/a' });
    const running = () => {
      appActions.setSelectedWorkspaceId('a');
      appActions.setActiveRunSessionId('ses_1');
      appActions.setSessionStatus('ses_sub', 'busy');
    };

    it.each<[string, () => void, EngineInfo, string[]]>([
      ['its runs are stopped on the old engine before the new one starts', running, onA(), ['abort ses_1 http://127.0.0.1:4096 /w/a', 'abort ses_sub http://127.0.0.1:4096 /w/a', 'engine_start /w/b']],
      ['nothing runs: nothing to stop', () => appActions.setSelectedWorkspaceId('a'), onA(), ['engine_start /w/b']],
      ['the engine serves another folder: its runs are not this workspace\'s', running, engine({ projectDir: '/w/other' }), ['engine_start /w/b']],
      ['no workspace was selected', () => appActions.setActiveRunSessionId('ses_1'), onA(), ['engine_start /w/b']],
    ])('%s', async (_name, arrange, current, want) => {
      arrange();
      const { ops } = setup({ engine: current });
      expect(await ops.selectWorkspace('b')).toBe(true);
      expect(calls.filter((c) => c.startsWith('abort') || c.startsWith('engine_start'))).toEqual(want);
    });

    it('an old engine that refuses or never answers holds the switch no longer than the deadline', async () => {
      running();
      m.abortSession.mockImplementationOnce(async () => {
        throw new Error('connection refused');
      });
      m.abortSession.mockImplementationOnce(() => new Promise(() => {}));
      vi.useFakeTimers();
      try {
        const { ops, status } = setup({ engine: onA() });
        const selected = ops.selectWorkspace('b');
        await vi.advanceTimersByTimeAsync(outgoingRunStopMs - 1);
        expect(m.native.nativeEngineStart).not.toHaveBeenCalled();
        await vi.advanceTimersByTimeAsync(1);
        expect(await selected).toBe(true);
        expect(m.native.nativeEngineStart).toHaveBeenCalledWith('/w/b', expect.anything());
        expect(status('b')).toMatchObject({ status: 'connected' });
      } finally {
        vi.useRealTimers();
      }
    });
  });

  describe('picks made while a switch runs', () => {
    // Three workspaces; the engine start for b waits until the test lets it through.
    const three: WorkspaceList = { selectedId: null, watchedId: 'a', workspaces: [local('a'), local('b'), local('c')] };
    function holdStart(path: string) {
      let release!: () => void;
      const gate = new Promise<void>((resolve) => (release = resolve));
      m.native.nativeEngineStart.mockImplementation(async (started: string) => {
        calls.push(`engine_start ${started}`);
        if (started === path) await gate;
        return engine();
      });
      return release;
    }
    const starts = () => calls.filter((c) => c.startsWith('engine_start'));

    it.each<[string, string[], string, Array<boolean>]>([
      ['one pick is carried out once the running switch ends', ['c'], 'c', [true]],
      ['the last of several picks wins; the others are not carried out', ['c', 'a'], 'a', [false, true]],
      ['picking the workspace being switched to ends there', ['b'], 'b', [true]],
    ])('%s', async (_name, picks, want, results) => {
      appActions.setSelectedWorkspaceId('a');
      const release = holdStart('/w/b');
      const { ops, routes, activating } = setup({ list: three });
      const first = ops.selectWorkspace('b');
      await vi.waitFor(() => expect(starts()).toEqual(['engine_start /w/b']));
      const later = picks.map((id) => ops.selectWorkspace(id, { navigate: false }));
      // Nothing of a pick starts while the switch runs.
      expect(starts()).toEqual(['engine_start /w/b']);
      release();
      expect(await first).toBe(true);
      expect(await Promise.all(later)).toEqual(results);
      expect(appStore.state.selectedWorkspaceId).toBe(want);
      const switchedTo = want === 'b' ? [] : [`engine_start /w/${want}`];
      expect(starts()).toEqual(['engine_start /w/b', ...switchedTo]);
      // Activations never overlap: each ends before the next begins.
      expect(activating).toEqual(want === 'b' ? ['b', null] : ['b', null, want, null]);
      // The screen the user moved to is left alone by the switch they moved on from.
      expect(routes).toEqual([]);
    });
  });

  // A switch from a to b under way, b's engine start held until `release`; the
  // shell's operations run over the real ones, and each session made is noted
  // with the workspace asked for and the one selected then.
  async function whileSwitchingToB(workbench: Record<string, unknown> = {}) {
    appActions.setSelectedWorkspaceId('a');
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    m.native.nativeEngineStart.mockImplementation(async (started: string) => {
      calls.push(`engine_start ${started}`);
      if (started === '/w/b') await gate;
      return engine();
    });
    const { ops } = setup();
    const created: Array<{ asked: string | undefined; selected: string | null }> = [];
    m.workbench = {
      ...ops,
      selectedWorkspace: list.workspaces[0],
      createWorkspaceSession: async (options: { workspaceId?: string } = {}) =>
        void created.push({ asked: options.workspaceId, selected: appStore.state.selectedWorkspaceId }),
      ...workbench,
    };
    const { result } = renderHook(() => useShellOperations({ openPalette() {}, renameWorkspace() {}, renameSession() {}, removeWorkspace() {}, deleteSession() {} }));
    const toB = ops.selectWorkspace('b', { navigate: false });
    await vi.waitFor(() => expect(calls).toContain('engine_start /w/b'));
    return { ops, shell: result.current, release, toB, created };
  }

  describe("the sidebar's picks of the workspace a switch leaves", () => {
    // The sidebar still shows a as the selected workspace when the user picks something of it.
    it.each<[string, (shell: ReturnType<typeof useShellOperations>) => Promise<unknown>, string[]]>([
      ['a session of it', (shell) => shell.openSession('a', 'sa'), []],
      ['a new session in it', (shell) => shell.newSessionIn('a'), ['a']],
    ])('%s brings the user back to it once the switch ends', async (_name, pick, sessionsCreatedIn) => {
      const { shell, release, toB, created } = await whileSwitchingToB();
      const picked = pick(shell);
      release();
      expect(await toB).toBe(true);
      await picked;
      expect(appStore.state.selectedWorkspaceId).toBe('a');
      expect(calls.filter((c) => c.startsWith('engine_start'))).toEqual(['engine_start /w/b', 'engine_start /w/a']);
      expect(created.map((c) => c.selected)).toEqual(sessionsCreatedIn);
    });
  });

  it('"新建会话" pressed during a switch makes the thread in the workspace switched to', async () => {
    const { ops, shell, release, toB, created } = await whileSwitchingToB();
    expect(ops.switchTarget()).toBe('b');
    const pressed = shell.newSession();
    // Nothing is made in the workspace on its way out while b still starts.
    await Promise.resolve();
    expect(created).toEqual([]);
    release();
    expect(await toB).toBe(true);
    await pressed;
    expect(created).toEqual([{ asked: 'b', selected: 'b' }]);
    expect(ops.switchTarget()).toBeNull();
  });

  it('"新建会话" during a switch shows the new-thread page at once and makes its one thread in the workspace switched to, once an engine answers for it', async () => {
    m.shellRoutes.length = 0;
    let answer!: (connection: unknown) => void;
    const answered = new Promise((resolve) => (answer = resolve));
    const made: Array<{ workspace: string | undefined; key: string | undefined; navigate: boolean | undefined }> = [];
    const { shell, release, toB } = await whileSwitchingToB({
      whenEngineAnswers: vi.fn(() => answered),
      createWorkspaceSession: async (options: { connection?: { workspace: { id: string } }; creationKey?: string; navigate?: boolean }) => {
        made.push({ workspace: options.connection?.workspace.id, key: options.creationKey, navigate: options.navigate });
        return 'ses_new';
      },
    });
    const pressed = shell.newSession();
    await vi.waitFor(() => expect(m.shellRoutes).toEqual([expect.objectContaining({ to: '/session' })]));
    // what is typed now on that page goes to b's new thread
    expect(newThreadWorkspace()).toBe('b');
    release();
    expect(await toB).toBe(true);
    expect(made).toEqual([]);
    answer(workspaceConnectionOf(list.workspaces[1], engine()));
    await pressed;
    expect(made).toEqual([{ workspace: 'b', key: expect.stringMatching(/^ct_/), navigate: false }]);
    expect(newThreadWorkspace()).toBeNull();
  });

  it('selecting the selected workspace restores its last listed session', async () => {
    appActions.setSelectedWorkspaceId('a');
    rememberLastSessionId('a', 'ses_2');
    m.sessionList.mockResolvedValue({ data: [{ id: 'ses_1' }, { id: 'ses_2' }] });
    const { ops, routes } = setup();
    expect(await ops.selectWorkspace('a')).toBe(true);
    expect(routes).toEqual([{ to: '/session/$sessionId', sessionId: 'ses_2' }]);
    expect(m.native.nativeEngineStart).not.toHaveBeenCalled();
  });

  it('a remembered session deleted elsewhere is forgotten and the view stays on /session', async () => {
    appActions.setSelectedWorkspaceId('a');
    rememberLastSessionId('a', 'gone');
    m.sessionList.mockResolvedValue({ data: [{ id: 'ses_1' }] });
    const { ops, routes } = setup();
    await ops.selectWorkspace('a');
    expect(routes).toEqual([{ to: '/session' }]);
    expect(lastSessionIdFor('a')).toBeNull();
  });
});

describe('testWorkspaceConnection of a local workspace', () => {
  it('probes the engine health before reporting connected', async () => {
    const { ops, status } = setup();
    expect(await ops.testWorkspaceConnection('a')).toBe(true);
    expect(calls).toContain('health');
    expect(status('a')?.status).toBe('connected');
  });

  it.each<[string, () => void, string]>([
    ['engine not running', () => m.native.nativeEngineInfo.mockResolvedValue(engine({ running: false })), 'OpenCode 引擎未运行。'],
    ['health unreachable', () => m.health.mockRejectedValue(new Error('connect ECONNREFUSED')), 'connect ECONNREFUSED'],
    ['unhealthy answer', () => m.health.mockResolvedValue({ data: { healthy: false } }), 'Server reported unhealthy'],
  ])('%s -> error with the message, no toast', async (_name, arrange, message) => {
    arrange();
    const { ops, status } = setup();
    expect(await ops.testWorkspaceConnection('a')).toBe(false);
    expect(status('a')).toMatchObject({ status: 'error', message });
    expect(m.toast.error).not.toHaveBeenCalled();
  });

  it('refuses an unlisted workspace', async () => {
    const { ops } = setup();
    expect(await ops.testWorkspaceConnection('zz')).toBe(false);
    expect(calls).toEqual([]);
  });
});

describe('forgetWorkspace', () => {
  it('forgets in the registry first, then drops local memory; the selected one leaves the selection', async () => {
    appActions.setSelectedWorkspaceId('a');
    rememberLastSessionId('a', 'ses_1');
    const { ops, routes } = setup();
    await ops.forgetWorkspace('a');
    expect(calls).toEqual(['workspace_forget a', 'clearWorkspaceDrafts a', 'forgetWorkspaceAgents a']);
    expect(lastSessionIdFor('a')).toBeNull();
    expect(appStore.state.selectedWorkspaceId).toBeNull();
    expect(routes).toEqual([{ to: '/session' }]);
  });

  it('a refused forget keeps drafts, agents and the last session', async () => {
    m.native.nativeWorkspaceForget.mockRejectedValue(new Error('locked'));
    rememberLastSessionId('a', 'ses_1');
    const { ops } = setup();
    await ops.forgetWorkspace('a');
    expect(calls).toEqual([]);
    expect(lastSessionIdFor('a')).toBe('ses_1');
    expect(m.toast.error).toHaveBeenCalledWith('locked');
  });
});

describe('deleteWorkspaceSession', () => {
  it('deletes on the server, then clears local data and leaves the deleted route', async () => {
    appActions.setSelectedWorkspaceId('a');
    rememberLastSessionId('a', 'ses_1');
    const { ops, routes } = setup({ routeSessionId: 'ses_1' });
    await ops.deleteWorkspaceSession('ses_1');
    expect(calls).toEqual(['delete ses_1', 'clearSessionDraft a ses_1', 'forgetSessionAgent a ses_1']);
    expect(lastSessionIdFor('a')).toBeNull();
    expect(routes).toEqual([{ to: '/session' }]);
  });

  it('a failed delete keeps the draft, agent and last session, and stays on the route', async () => {
    appActions.setSelectedWorkspaceId('a');
    rememberLastSessionId('a', 'ses_1');
    m.deleteSession.mockRejectedValue(new Error('Session is busy'));
    const { ops, routes } = setup({ routeSessionId: 'ses_1' });
    await ops.deleteWorkspaceSession('ses_1');
    expect(calls).toEqual([]);
    expect(lastSessionIdFor('a')).toBe('ses_1');
    expect(routes).toEqual([]);
    expect(m.toast.error).toHaveBeenCalledWith('Session is busy');
  });
});
