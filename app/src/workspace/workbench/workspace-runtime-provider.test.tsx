import { QueryClient, QueryClientProvider, useQuery } from '@tanstack/react-query';
import { createMemoryHistory, createRootRoute, createRouter, Outlet, RouterProvider } from '@tanstack/react-router';
import { act, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { EngineInfo, WorkspaceList } from '@/clients/native/types';
import { engineInfoQuery } from '@/clients/queries/options';
import { appActions } from '@/core/store/app-actions';
import { createFakeOpencodeEvents } from '../events/fake-event-source';
import { rememberLastSessionId } from './last-session';
import { newThreadPageState } from './new-thread-page';
import { useWorkbench } from './workbench-context';
import { WorkspaceRuntimeProvider } from './workspace-runtime-provider';

const m = vi.hoisted(() => ({
  calls: [] as string[],
  engine: null as unknown as EngineInfo,
  engineRead: null as Promise<void> | null,
  serverRead: null as Promise<void> | null,
  clients: [] as string[],
  workbench: null as unknown as ReturnType<typeof useWorkbench>,
  events: null as unknown as ReturnType<typeof import('../events/fake-event-source').createFakeOpencodeEvents>,
  toast: Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn(), warning: vi.fn(), info: vi.fn(), dismiss: vi.fn() }),
}));

const list: WorkspaceList = {
  selectedId: 'a',
  watchedId: 'a',
  workspaces: [
    { id: 'a', name: 'a', path: '/w/a', preset: 'starter', workspaceType: 'local' },
    { id: 'b', name: 'b', path: '/w/b', preset: 'starter', workspaceType: 'local' },
  ] as WorkspaceList['workspaces'],
};
const stopped = { running: false, runtime: 'direct', baseUrl: null, opencodeUsername: null, opencodePassword: null } as EngineInfo;
const started = { running: true, runtime: 'direct', baseUrl: 'http://127.0.0.1:4096', opencodeUsername: 'oc', opencodePassword: 'pw' } as EngineInfo;

vi.mock('sonner', () => ({ toast: m.toast }));
vi.mock('@/core/bridge/runtime', () => ({ isDesktopRuntime: () => true }));
vi.mock('@/clients/native/commands', () => ({
  nativeWorkspaceBootstrap: async () => list,
  nativeEngineInfo: async () => {
    await m.engineRead;
    return m.engine;
  },
  nativeServerInfo: async () => {
    await m.serverRead;
    return { running: false, remoteAccessEnabled: false };
  },
  nativeAppBuildInfo: async () => ({ version: '1.0.0' }),
  nativeWorkspaceSetSelected: async (id: string) => (m.calls.push(`set_selected ${id}`), list),
  nativeWorkspaceSetRuntimeActive: async (id: string) => (m.calls.push(`set_runtime_active ${id}`), list),
  nativeEngineStart: async (path: string) => {
    m.calls.push(`engine_start ${path}`);
    if (path === '/w/fail') throw new Error('boom');
    // b's engine comes up on an address of its own
    m.engine = path === '/w/b' ? { ...started, baseUrl: 'http://127.0.0.1:5123', opencodePassword: 'pw2' } : started;
    return m.engine;
  },
}));
vi.mock('@/clients/opencode/client', async (original) => ({
  ...(await original<object>()),
  createOpencodeApiClient: (baseUrl: string, directory: string | null) => (m.clients.push(`${baseUrl} ${directory}`), {
    global: { health: async () => (m.calls.push('health'), { data: { healthy: true } }) },
    session: { list: async () => ({ data: [{ id: 'ses_1', time: { created: 1 } }] }), status: async () => ({ data: {} }) },
    event: (m.events.client as { event: unknown }).event,
    permission: { list: async () => ({ data: [] }) },
    question: { list: async () => ({ data: [] }) },
  }),
}));

function Probe() {
  const workbench = useWorkbench();
  m.workbench = workbench;
  return (
    <div data-testid="probe">
      {workbench.selectedWorkspace?.id}|{workbench.workspaceConnectionStateById.a?.status ?? 'idle'}|{workbench.workspaceConnectionStateById.b?.status ?? 'idle'}|{workbench.routeSessionId ?? '-'}
      <span data-testid="probe-engine">
        {workbench.workspaceConfig?.baseUrl ?? 'none'}|{workbench.engineWaiting ? 'waiting' : 'ready'}
      </span>
    </div>
  );
}

// The engine information as the core reports it, whatever the workbench uses.
function LiveEngine() {
  return <span data-testid="live-engine">{useQuery(engineInfoQuery()).data?.baseUrl ?? 'none'}</span>;
}

function renderAt(path: string) {
  const root = createRootRoute({
    notFoundComponent: () => null,
    component: () => (
      <WorkspaceRuntimeProvider>
        <Probe />
        <LiveEngine />
        <Outlet />
      </WorkspaceRuntimeProvider>
    ),
  });
  const router = createRouter({ routeTree: root, history: createMemoryHistory({ initialEntries: [path] }) });
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={queryClient}>
      <RouterProvider router={router} />
    </QueryClientProvider>,
  );
  return router;
}

const probe = () => screen.getByTestId('probe').textContent?.replace(screen.getByTestId('probe-engine').textContent ?? '', '');
const probeEngine = () => screen.getByTestId('probe-engine').textContent;

beforeEach(() => {
  window.scrollTo = vi.fn() as never;
  m.calls.length = 0;
  m.engine = stopped;
  m.engineRead = null;
  m.serverRead = null;
  m.clients.length = 0;
  m.events = createFakeOpencodeEvents();
  appActions.setSelectedWorkspaceId(null);
  localStorage.clear();
});
afterEach(() => vi.restoreAllMocks());

describe('WorkspaceRuntimeProvider', () => {
  it('adopts the listed selection, activates it and opens one event stream once connected', async () => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    renderAt('/session/ses_1');
    await waitFor(() => expect(probe()).toBe('a|connected|idle|ses_1'));
    expect(m.calls.slice(0, 4)).toEqual(['set_selected a', 'set_runtime_active a', 'engine_start /w/a', 'health']);
    await waitFor(() => expect(m.events.streams.length).toBe(1));
    m.events.latest().push({ type: 'server.connected', properties: {} });
    await waitFor(() => expect(info).toHaveBeenCalledWith('[event-stream] subscribed', 'a'));
    expect(m.events.subscribeCalls).toEqual([{ directory: '/w/a' }]);
  });

  it('a page loaded while the engine already runs for the selection adopts it and starts nothing', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => {});
    let answer!: () => void;
    m.engineRead = new Promise((resolve) => (answer = resolve));
    m.engine = { ...started, projectDir: '/w/a' } as EngineInfo;
    renderAt('/session/ses_1');
    // The workspace list arrives first; the engine's state comes later.
    await waitFor(() => expect(probe()).toMatch(/^a\|/));
    answer();
    await waitFor(() => expect(probe()).toBe('a|connected|idle|ses_1'));
    await waitFor(() => expect(m.events.streams.length).toBe(1));
    expect(m.calls.filter((call) => call.startsWith('engine_start'))).toEqual([]);
  });

  it('a page loaded while the engine runs for another workspace starts the selected one', async () => {
    m.engine = { ...started, projectDir: '/w/b' } as EngineInfo;
    renderAt('/session');
    await waitFor(() => expect(m.calls).toContain('engine_start /w/a'));
    await waitFor(() => expect(probe()).toMatch(/^a\|connected\|/));
  });

  it('finds the engine started again on a new address after OpenCode died, and subscribes to it without a reload', async () => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    renderAt('/session/ses_1');
    await waitFor(() => expect(m.events.streams.length).toBe(1));
    m.events.latest().push({ type: 'server.connected', properties: {} });
    await waitFor(() => expect(probeEngine()).toBe('http://127.0.0.1:4096|ready'));

    // OpenCode is killed: the stream breaks and the core reports no engine while it starts a new one.
    m.engine = { ...stopped, runtime: 'orchestrator' } as EngineInfo;
    m.events.latest().end(new Error('socket hang up'));
    await waitFor(() => expect(probeEngine()).toBe('none|waiting'));
    m.engine = { ...started, runtime: 'orchestrator', baseUrl: 'http://127.0.0.1:5123', opencodePassword: 'pw2', projectDir: '/w/a' } as EngineInfo;

    await waitFor(() => expect(probeEngine()).toBe('http://127.0.0.1:5123|ready'), { timeout: 5000 });
    await waitFor(() => expect(m.events.streams.length).toBe(2));
    m.events.latest().push({ type: 'server.connected', properties: {} });
    await waitFor(() => expect(info).toHaveBeenCalledTimes(2));
    expect(m.calls.filter((call) => call.startsWith('engine_start'))).toEqual(['engine_start /w/a']);
  });

  it.each([
    ['an arrival opens the last session', undefined, '/session/ses_1'],
    ['the new-thread page opened by "新建会话" stays', newThreadPageState, '/session'],
  ])('on /session, %s', async (_, state, want) => {
    vi.spyOn(console, 'info').mockImplementation(() => {});
    rememberLastSessionId('a', 'ses_1');
    const router = renderAt('/session/ses_1');
    await waitFor(() => expect(probe()).toBe('a|connected|idle|ses_1'));
    await act(() => router.navigate({ to: '/session', ...(state ? { state: state as never } : {}) }));
    await act(async () => {});
    await waitFor(() => expect(router.state.location.pathname).toBe(want));
    expect(probe()).toBe(`a|connected|idle|${want === '/session' ? '-' : 'ses_1'}`);
  });

  it('while a switch runs, nothing of the workspace left is asked of the new engine; the new one is read there once it ends', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => {});
    renderAt('/session/ses_1');
    await waitFor(() => expect(m.events.streams.length).toBe(1));
    await waitFor(() => expect(probe()).toBe('a|connected|idle|ses_1'));

    // The switch's last read (the server information) is held: the engine
    // information already names b's engine while a is still the selection.
    let serverAnswers!: () => void;
    m.serverRead = new Promise((resolve) => (serverAnswers = resolve));
    const switched = m.workbench.selectWorkspace('b', { navigate: false });
    await waitFor(() => expect(m.calls).toContain('engine_start /w/b'));
    // The page has drawn the new engine information, and what it started then has run.
    await waitFor(() => expect(screen.getByTestId('live-engine').textContent).toBe('http://127.0.0.1:5123'));
    await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(m.clients.filter((c) => c.startsWith('http://127.0.0.1:5123') && !c.endsWith('/w/b'))).toEqual([]);
    expect(probeEngine()).toBe('http://127.0.0.1:4096|waiting');

    serverAnswers();
    expect(await switched).toBe(true);
    await waitFor(() => expect(probeEngine()).toBe('http://127.0.0.1:5123|ready'));
    await waitFor(() => expect(m.events.subscribeCalls.at(-1)).toEqual({ directory: '/w/b' }));
    expect(m.clients.filter((c) => c.startsWith('http://127.0.0.1:5123') && !c.endsWith('/w/b'))).toEqual([]);
  });

  it('navigates to /session when the shown session is deleted on the server', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => {});
    const router = renderAt('/session/ses_1');
    await waitFor(() => expect(m.events.streams.length).toBe(1));
    m.events.latest().push({ type: 'server.connected', properties: {} });
    m.events.latest().push({ type: 'session.deleted', properties: { info: { id: 'ses_1' } } });
    await waitFor(() => expect(router.state.location.pathname).toBe('/session'));
  });

  it('a malformed escape in the route keeps the raw session id', async () => {
    renderAt('/session/%E0%A4%A');
    await waitFor(() => expect(probe()).toMatch(/\|%E0%A4%A$/));
  });
});
