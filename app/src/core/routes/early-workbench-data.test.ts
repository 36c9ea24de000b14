import { QueryClient } from '@tanstack/react-query';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { HostBridge } from '@/core/bridge/host';
import { buildInfoQuery, engineInfoQuery, serverInfoQuery, updaterEnvironmentQuery, workspacesQuery } from '@/clients/queries/native-options';
import { prefetchWorkbenchData } from './early-workbench-data';
import { rootLoader } from './loaders';
import type { AppRouterContext } from './router-context';
import { deferred } from '@/test/deferred';

const engine = { running: false, runtime: 'direct', baseUrl: null, projectDir: null };
const server = { running: false, remoteAccessEnabled: false, baseUrl: null };
const answers: Record<string, unknown> = {
  workspace_bootstrap: { workspaces: [] },
  engine_info: engine,
  tarnwell_server_info: server,
  app_build_info: { version: '0.11.199', tarnwellDevMode: false },
  updater_environment: { supported: false },
};

afterEach(() => {
  delete window.__CORVINA__;
});

function installBridge(fail: Set<string> = new Set()) {
  const invoke = vi.fn(async (command: string) => {
    if (fail.has(command)) throw new Error(`${command} failed`);
    return answers[command];
  });
  Object.defineProperty(window, '__CORVINA__', { value: { invoke, host: vi.fn() } as unknown as HostBridge, configurable: true, writable: true });
  return invoke;
}

const newClient = () => new QueryClient({ defaultOptions: { queries: { retry: false } } });
const contextOf = (queryClient: QueryClient): AppRouterContext => ({
  queryClient,
  platform: { platform: 'desktop', openLink: vi.fn(), restart: vi.fn(), notify: vi.fn(), fetch: vi.fn() } as unknown as AppRouterContext['platform'],
  runtime: { isDesktop: true },
});
const commandsAsked = (invoke: ReturnType<typeof installBridge>) => invoke.mock.calls.map(([command]) => command).sort();
const cached = (client: QueryClient) => [workspacesQuery(), engineInfoQuery(), serverInfoQuery()].map(({ queryKey }) => client.getQueryData(queryKey));
// What the shell reads at once whoever is signed in.
const cachedForAnyAccount = (client: QueryClient) => [buildInfoQuery(), updaterEnvironmentQuery()].map(({ queryKey }) => client.getQueryData(queryKey));
const everyEarlyCommand = ['app_build_info', 'engine_info', 'tarnwell_server_info', 'updater_environment', 'workspace_bootstrap'];

describe('prefetchWorkbenchData', () => {
  it('asks for the first screen’s native state while the session is checked; the root loader then asks nothing again', async () => {
    const invoke = installBridge();
    const client = newClient();
    const session = deferred<{ authenticated: boolean }>();

    prefetchWorkbenchData(client, session.promise);
    expect(commandsAsked(invoke)).toEqual(everyEarlyCommand);
    session.resolve({ authenticated: true });
    await vi.waitFor(() => expect(cached(client)).toEqual([answers.workspace_bootstrap, engine, server]));
    await vi.waitFor(() => expect(cachedForAnyAccount(client)).toEqual([answers.app_build_info, answers.updater_environment]));

    await rootLoader({ context: contextOf(client) });
    expect(commandsAsked(invoke)).toEqual(everyEarlyCommand);
  });

  it.each([
    ['refused', (s: ReturnType<typeof deferred<{ authenticated: boolean }>>) => s.resolve({ authenticated: false })],
    ['failed', (s: ReturnType<typeof deferred<{ authenticated: boolean }>>) => s.reject(new TypeError('Failed to fetch'))],
  ])('takes the state out again when the session check is %s, so a later sign-in asks afresh', async (_name, settle) => {
    const invoke = installBridge();
    const client = newClient();
    const session = deferred<{ authenticated: boolean }>();

    prefetchWorkbenchData(client, session.promise);
    await vi.waitFor(() => expect(cached(client)).toEqual([answers.workspace_bootstrap, engine, server]));
    await vi.waitFor(() => expect(cachedForAnyAccount(client)).toEqual([answers.app_build_info, answers.updater_environment]));
    settle(session);
    await vi.waitFor(() => expect(cached(client)).toEqual([undefined, undefined, undefined]));
    expect(cachedForAnyAccount(client)).toEqual([answers.app_build_info, answers.updater_environment]);

    invoke.mockClear();
    await rootLoader({ context: contextOf(client) });
    expect(commandsAsked(invoke)).toEqual(['engine_info', 'tarnwell_server_info', 'workspace_bootstrap']);
  });

  it('leaves a failed workspace list to the loader, which asks again and reports the failure', async () => {
    const invoke = installBridge(new Set(['workspace_bootstrap']));
    const client = newClient();

    prefetchWorkbenchData(client, Promise.resolve({ authenticated: true }));
    await vi.waitFor(() => expect(client.getQueryState(workspacesQuery().queryKey)?.status).toBe('error'));

    await expect(rootLoader({ context: contextOf(client) })).rejects.toThrow('workspace_bootstrap failed');
    expect(invoke.mock.calls.filter(([command]) => command === 'workspace_bootstrap')).toHaveLength(2);
  });

  it('asks for nothing outside the desktop window', async () => {
    const client = newClient();
    prefetchWorkbenchData(client, Promise.resolve({ authenticated: true }));
    await Promise.resolve();
    expect(client.getQueryCache().getAll()).toEqual([]);
  });
});
