// Renders the session screen against a seeded query cache, a scripted fetch
// and a hand-made Workbench value instead of the live runtime.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { vi } from 'vitest';

import type { SessionMessage } from '@/clients/prompts/messages';
import { messagesPageQueryKey, workspaceCommandsQueryKey } from '@/clients/queries/keys';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { AuthProvider, AuthStoreContext, type AuthStore } from '@/core/sign-in/auth-context';
import type { AuthContextValue } from '@/core/sign-in/use-desktop-auth-controller';
import { TooltipProvider } from '@/ui/tooltip';
import { WorkbenchContext } from '@/workspace/workbench/workbench-context';
import type { Workbench } from '@/workspace/workbench/workbench-types';
import { SessionScreen } from './session-screen';

export const connection: WorkspaceConnection = {
  workspace: { id: 'w1', name: 'Demo', path: '/tmp/demo', workspaceType: 'local' },
  baseUrl: 'http://127.0.0.1:4096',
  directory: '/tmp/demo',
  auth: null,
};

export const userMessage = (id: string, text: string, info: Record<string, unknown> = {}): SessionMessage => ({
  info: { id, role: 'user', time: { created: 1 }, ...info },
  parts: [{ id: `${id}-p`, type: 'text', text }],
});

export const assistantMessage = (id: string, text: string, info: Record<string, unknown> = {}): SessionMessage => ({
  info: { id, role: 'assistant', time: { created: 2, completed: 3 }, ...info },
  parts: [{ id: `${id}-p`, type: 'text', text }],
});

/** `count` alternating messages with sortable ids msg_0000, msg_0001, ... */
export const manyMessages = (count: number): SessionMessage[] =>
  Array.from({ length: count }, (_, index) => {
    const id = `msg_${String(index).padStart(4, '0')}`;
    return index % 2 ? assistantMessage(id, `answer ${index}`) : userMessage(id, `question ${index}`);
  });

export interface FetchScript {
  /** Answer of the message page of a session; throw or return a status to fail. */
  messages?(sessionId: string, limit: number): SessionMessage[] | number | Promise<SessionMessage[] | number>;
  json?: Record<string, unknown>;
}

export function installScriptedFetch(script: FetchScript = {}) {
  const urls: URL[] = [];
  const fetch = vi.fn(async (input: Request | string | URL) => {
    const url = new URL(input instanceof Request ? input.url : String(input));
    urls.push(url);
    const page = /^\/session\/([^/]+)\/message$/.exec(url.pathname);
    let body: unknown = script.json?.[url.pathname] ?? [];
    if (page && script.messages) {
      const answer = await script.messages(decodeURIComponent(page[1]), Number(url.searchParams.get('limit')));
      if (typeof answer === 'number') return new Response(JSON.stringify({ message: 'failed' }), { status: answer });
      body = answer;
    }
    return new Response(JSON.stringify(body), { status: 200, headers: { 'content-type': 'application/json' } });
  });
  vi.stubGlobal('fetch', fetch);
  return { fetch, urls, pageLimits: (sessionId: string) => urls.filter((u) => u.pathname === `/session/${sessionId}/message`).map((u) => Number(u.searchParams.get('limit'))) };
}

export function testWorkbench(patch: Partial<Record<string, unknown>> = {}): Workbench {
  const bench = {
    workspaceConfig: connection,
    sessions: [{ id: 's1', title: 'Fix the build' }],
    workspaces: [connection.workspace],
    activatingWorkspaceId: null,
    pendingPermissions: [],
    pendingQuestions: [],
    interruptionBusy: false,
    serverInfo: null,
    createWorkspaceSession: vi.fn(async () => null),
    respondPermission: vi.fn(async () => undefined),
    respondQuestion: vi.fn(async () => undefined),
    rejectPendingQuestion: vi.fn(async () => undefined),
    ...patch,
  } as unknown as Workbench;
  // The connected workspace's list is the shown sessions, unless the case gives the lists.
  bench.workspaceSessionsById ??= bench.workspaceConfig ? { [bench.workspaceConfig.workspace.id]: bench.sessions } : {};
  return bench;
}

export function testQueryClient(pages: Record<string, SessionMessage[]> = {}, commands: unknown[] = []): QueryClient {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false, gcTime: Number.POSITIVE_INFINITY } } });
  client.setQueryData(workspaceCommandsQueryKey(connection), commands);
  for (const [sessionId, messages] of Object.entries(pages)) client.setQueryData(messagesPageQueryKey(connection, sessionId, 120), messages);
  return client;
}

const auth = (displayName: string | null) =>
  ({ authenticated: Boolean(displayName), token: null, session: displayName ? { authenticated: true, user: { displayName } } : { authenticated: false } }) as unknown as AuthContextValue;
const authStore = (value: AuthContextValue): AuthStore => ({ subscribe: () => () => {}, getSnapshot: () => value, logout: async () => {} });

export interface ScreenOptions {
  sessionId: string | null;
  workbench?: Workbench;
  queryClient?: QueryClient;
  displayName?: string | null;
}

export function renderScreen({ sessionId, workbench = testWorkbench(), queryClient = testQueryClient(), displayName = null }: ScreenOptions) {
  const value = auth(displayName);
  const store = authStore(value);
  const wrap = (id: string | null, bench: Workbench): ReactNode => (
    <QueryClientProvider client={queryClient}>
      <AuthStoreContext.Provider value={store}>
        <AuthProvider value={value}>
          <TooltipProvider>
            <WorkbenchContext.Provider value={bench}>
              <SessionScreen sessionId={id} />
            </WorkbenchContext.Provider>
          </TooltipProvider>
        </AuthProvider>
      </AuthStoreContext.Provider>
    </QueryClientProvider>
  );
  const view = render(wrap(sessionId, workbench));
  return { ...view, queryClient, workbench, rerenderWith: (id: string | null, bench = workbench) => view.rerender(wrap(id, bench)) };
}

/** The screens under test measure nothing: a ResizeObserver that never reports (undone by vi.unstubAllGlobals). */
export function stubResizeObserver(): void {
  vi.stubGlobal(
    'ResizeObserver',
    class {
      observe() {}
      unobserve() {}
      disconnect() {}
    },
  );
}
