import { QueryClient, QueryClientProvider, queryOptions } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { resetSessionDraftCache } from '@/clients/drafts/drafts';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { appActions, appStore } from '@/core/store';
import { resetAppStoreForTests } from '@/core/store/test-helpers';
import { resetAgentMemoryCache } from '@/lib/agent-memory';
import { deferred } from '@/test/deferred';
import { TooltipProvider } from '@/ui/tooltip';
import { SessionComposer } from './session-composer';
import { OpencodeRequestError } from '@/clients/opencode/client';
import { resetSendStateForTests } from './send-line';
import { ENGINE_SILENT_TOAST, NO_ENGINE_NOTICE, SUBMIT_TIMEOUT_TOAST } from './use-composer-send';

const submit = vi.hoisted(() => vi.fn());
const navigate = vi.hoisted(() => vi.fn(async (_route?: { params?: { sessionId: string } }) => undefined));
const toast = vi.hoisted(() => ({ error: vi.fn(), warning: vi.fn(), success: vi.fn() }));
const workbench = vi.hoisted(() => ({
  workspaceConfig: null as unknown,
  interruptionBusy: false,
  engineWaiting: false,
  whenEngineAnswers: undefined as ((workspaceId: string) => Promise<WorkspaceConnection | null | { failed: string }>) | undefined,
  serverInfo: null,
  abortWorkspaceSession: vi.fn(async () => undefined),
  createWorkspaceSession: vi.fn(async () => 'new-session' as string | null),
}));

// The engine has not answered for its models yet (a fresh engine on a busy machine).
const providersHeld = vi.hoisted(() => ({ value: false }));
const delivery = vi.hoisted(() => ({
  messageStored: vi.fn(async (_c: unknown, _s: string, _id: string) => false),
  sessionReplying: vi.fn(async () => false),
  deleteIfEmpty: vi.fn(async () => true),
  findTaggedSession: vi.fn(async () => null as string | null),
}));
vi.mock('@/clients/prompts/submit', () => ({ submitComposerPrompt: submit }));
vi.mock('@/clients/prompts/delivery', () => delivery);
vi.mock('@tanstack/react-router', () => ({ useNavigate: () => navigate }));
vi.mock('sonner', () => ({ toast }));
vi.mock('@/workspace/workbench/workbench-context', () => ({ useWorkbench: () => workbench }));
vi.mock('@/clients/queries/options', async (importOriginal) => {
  const { workspaceFilesQuery } = await importOriginal<typeof import('@/clients/queries/options')>();
  const fixed = (name: string, data: unknown) => () => queryOptions({ queryKey: ['test', name], queryFn: async () => data, staleTime: Infinity });
  return {
    opencodeConfigQuery: fixed('config', {}),
    providerStateQuery: () =>
      providersHeld.value
        ? queryOptions({ queryKey: ['test', 'providers-held'], queryFn: () => new Promise<never>(() => {}) })
        : fixed('providers', { all: [{ id: 'fake', name: 'Fake', models: { m1: { name: 'Model One' } } }], connected: ['fake'], default: { fake: 'm1' } })(),
    workspaceCommandsQuery: fixed('commands', [{ id: 'cmd:review', name: 'review', description: 'Review changes', source: 'command' }]),
    workspaceAgentsQuery: fixed('agents', [{ name: 'build', mode: 'primary' }]),
    workspaceFilesQuery,
  };
});

const connection = { workspace: { id: 'ws1', name: 'W', path: '/w' }, baseUrl: 'http://127.0.0.1:1', directory: '/w', auth: null } as unknown as WorkspaceConnection;
const model = { providerID: 'fake', modelID: 'm1' };
const nextFrame = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));

function renderComposer(sessionId: string | null, recentFiles?: string[]) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const wrap = (node: ReactNode) => (
    <QueryClientProvider client={client}>
      <TooltipProvider>{node}</TooltipProvider>
    </QueryClientProvider>
  );
  const view = render(wrap(<SessionComposer sessionId={sessionId} recentFiles={recentFiles} />));
  return {
    ...view,
    rerenderWith: (id: string | null) => view.rerender(wrap(<SessionComposer sessionId={id} />)),
    // The route's screen changes: a new composer replaces the old one.
    remountWith: (id: string | null) => view.rerender(wrap(<SessionComposer key={`screen-${id}`} sessionId={id} />)),
  };
}

const field = () => screen.getByRole<HTMLTextAreaElement>('textbox', { name: '消息' });

async function ready() {
  await waitFor(() => expect(screen.getByRole('button', { name: '选择模型' })).toBeEnabled());
  await nextFrame();
}

function type(text: string) {
  fireEvent.change(field(), { target: { value: text } });
}

beforeEach(() => {
  resetAppStoreForTests();
  window.localStorage.clear();
  resetSessionDraftCache();
  resetAgentMemoryCache();
  workbench.workspaceConfig = connection;
  workbench.interruptionBusy = false;
  workbench.engineWaiting = false;
  workbench.whenEngineAnswers = undefined;
  providersHeld.value = false;
  submit.mockReset();
  submit.mockResolvedValue(null);
  resetSendStateForTests();
  // OpenCode writes a prompt the moment its post leaves, unless a test says otherwise
  delivery.messageStored.mockImplementation(async (_c: unknown, session: string, id: string) =>
    submit.mock.calls.some(([, posted, prompt]) => posted === session && prompt.messageId === id),
  );
  delivery.sessionReplying.mockResolvedValue(false);
});
afterEach(() => vi.clearAllMocks());

/** A request that got no answer: OpenCode may or may not have taken it. */
const unanswered = () => new OpencodeRequestError('Request timed out.', null);
const bubbles = () => screen.queryAllByTestId('pending-send').map((item) => [item.getAttribute('data-state'), item.textContent]);

describe('SessionComposer sending', () => {
  it('sends on Enter with the chosen agent and model, then clears the composer', async () => {
    renderComposer('s1');
    await ready();
    type('hello there');
    fireEvent.keyDown(field(), { key: 'Enter' });
    await waitFor(() => expect(appStore.state.composer.text).toBe(''));
    expect(submit).toHaveBeenCalledWith(
      connection,
      's1',
      { text: 'hello there', attachments: [], mode: 'prompt', messageId: expect.stringMatching(/^msg_/), partIds: [expect.stringMatching(/^prt_/)] },
      { agent: 'build', model, variant: undefined },
      expect.anything(),
    );
    expect(appStore.state.lastSubmittedPromptBySession.s1).toEqual({ text: 'hello there', attachments: [] });
    expect(appStore.state.composer.sessionControls.s1).toEqual({ agent: 'build', modelRef: 'fake/m1', variant: null });
    expect(navigate).toHaveBeenCalledWith({ to: '/session/$sessionId', params: { sessionId: 's1' } });
  });

  it('never sends on the Enter of an input method (key code 229)', async () => {
    renderComposer('s1');
    await ready();
    type('你好');
    fireEvent.keyDown(field(), { key: 'Enter', keyCode: 229 });
    fireEvent.compositionEnd(field());
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(submit).not.toHaveBeenCalled();
    expect(appStore.state.composer.text).toBe('你好');
  });

  it("picks '/review' for '/rev fix' and sends '/review fix' as a slash command", async () => {
    renderComposer('s1');
    await ready();
    type('/rev fix');
    field().setSelectionRange(4, 4);
    fireEvent.click(field());
    expect(within(await screen.findByRole('listbox')).getByRole('option', { name: /\/review/ })).toHaveAttribute('aria-selected', 'true');
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(appStore.state.composer.text).toBe('fix');
    expect(screen.getByTestId('session-command-token')).toHaveTextContent('/review');
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.keyDown(field(), { key: 'Enter' });
    await waitFor(() => expect(submit).toHaveBeenCalledTimes(1));
    const input = submit.mock.calls[0][2];
    expect(input.text).toBe('/review fix');
    expect(input.messageId).toMatch(/^msg_/);
    expect(appStore.state.slashCommandByMessageId[input.messageId]).toMatchObject({ command: 'review', arguments: 'fix', source: 'command', sessionID: 's1' });
  });

  it('while a workspace switch is under way, keeps what is typed and holds what is sent until the engine of its workspace answers, once', async () => {
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const engine = deferred<WorkspaceConnection | null>();
    workbench.whenEngineAnswers = vi.fn(() => engine.promise);
    const wrap = (switching: boolean) => (
      <QueryClientProvider client={client}>
        <TooltipProvider>
          <SessionComposer sessionId="s1" switching={switching} workspaceId="ws1" />
        </TooltipProvider>
      </QueryClientProvider>
    );
    const view = render(wrap(false));
    await ready();
    view.rerender(wrap(true));
    expect(field()).toBeEnabled();
    // One word at a time: the empty field says the switch, the line shows once typed text hides it.
    expect(field()).toHaveAttribute('placeholder', '正在切换工作区…');
    expect(screen.queryByTestId('composer-engine-waiting')).toBeNull();
    type('typed during the switch');
    expect(field()).toHaveValue('typed during the switch');
    expect(screen.getByTestId('composer-engine-waiting')).toHaveTextContent('正在等待工作区引擎响应…');
    fireEvent.keyDown(field(), { key: 'Enter' });
    await waitFor(() => expect(field()).toHaveValue(''));
    expect(workbench.whenEngineAnswers).toHaveBeenCalledWith('ws1');
    expect(submit).not.toHaveBeenCalled();
    // no Stop for a reply that does not exist yet
    expect(appStore.state.sessionStatusById.s1).toBeUndefined();
    expect(appStore.state.composer.activeRunSessionId).toBeNull();
    view.rerender(wrap(false));
    await act(async () => engine.resolve(connection));
    await waitFor(() => expect(submit).toHaveBeenCalledTimes(1));
    expect(submit).toHaveBeenCalledWith(connection, 's1', expect.objectContaining({ text: 'typed during the switch' }), expect.anything(), expect.anything());
    await waitFor(() => expect(appStore.state.sessionStatusById.s1).toBe('running'));
  });

  it('without a way to wait for the engine, says it waits, keeps what is typed and sends nothing until it answers; then Enter sends it', async () => {
    workbench.engineWaiting = true;
    const view = renderComposer('s1');
    await ready();
    expect(field()).toHaveAttribute('placeholder', '正在等待工作区引擎响应…');
    expect(field()).toBeEnabled();
    type('typed while it starts');
    expect(screen.getByTestId('composer-engine-waiting')).toHaveTextContent('正在等待工作区引擎响应…');
    fireEvent.keyDown(field(), { key: 'Enter' });
    fireEvent.submit(field().closest('form')!);
    await act(async () => {});
    expect(submit).not.toHaveBeenCalled();
    expect(toast.warning).toHaveBeenCalledWith(NO_ENGINE_NOTICE);
    expect(field()).toHaveValue('typed while it starts');
    expect(screen.getByRole('button', { name: 'Submit' })).toBeDisabled();
    expect(appStore.state.sessionStatusById.s1).toBeUndefined();

    workbench.engineWaiting = false;
    view.rerenderWith('s1');
    expect(screen.queryByTestId('composer-engine-waiting')).toBeNull();
    fireEvent.keyDown(field(), { key: 'Enter' });
    await waitFor(() => expect(submit).toHaveBeenCalledWith(connection, 's1', expect.objectContaining({ text: 'typed while it starts' }), expect.anything(), expect.anything()));
  });

  it('keeps the text, reports the error and marks the session on a failed send', async () => {
    submit.mockRejectedValue(new Error('Provider refused the prompt.'));
    renderComposer('s1');
    await ready();
    type('keep me');
    fireEvent.keyDown(field(), { key: 'Enter' });
    await waitFor(() => expect(toast.error).toHaveBeenCalledWith('Provider refused the prompt.'));
    expect(appStore.state.composer.text).toBe('keep me');
    expect(appStore.state.composer.activeRunSessionId).toBeNull();
    expect(appStore.state.sessionStatusById.s1).toBe('error');
    expect(navigate).not.toHaveBeenCalled();
  });

  it('creates the session on the first send from the empty page', async () => {
    renderComposer(null);
    await ready();
    type('start');
    fireEvent.keyDown(field(), { key: 'Enter' });
    await waitFor(() => expect(submit).toHaveBeenCalled());
    expect(workbench.createWorkspaceSession).toHaveBeenCalledTimes(1);
    expect(submit.mock.calls[0][1]).toBe('new-session');
  });
});

describe('SessionComposer when a post gets no answer', () => {
  const posted = () => submit.mock.calls.map((call) => [call[1], call[2].text, call[2].messageId, call[2].partIds.join(',')]);
  // A post that leaves and gets no answer (the engine ended, a deadline).
  const lostPost = (_c: unknown, _s: unknown, _i: unknown, _o: unknown, send: { onPost?: () => void }) => {
    send.onPost?.();
    return Promise.reject(unanswered());
  };

  it.each([
    ['OpenCode holds it: it counts as sent, is not posted again, and Stop shows for its reply', true, 1],
    ['OpenCode does not hold it: it is posted again with the same ids', false, 2],
  ] as const)('asks OpenCode before deciding anything: %s', async (_, stored, posts) => {
    submit.mockImplementationOnce(lostPost);
    delivery.messageStored.mockResolvedValueOnce(stored);
    delivery.sessionReplying.mockResolvedValueOnce(true);
    renderComposer('s1');
    await ready();
    type('did it arrive?');
    fireEvent.keyDown(field(), { key: 'Enter' });
    await waitFor(() => expect(appStore.state.sessionStatusById.s1).toBe('running'));
    expect(submit).toHaveBeenCalledTimes(posts);
    const [first, again] = posted();
    if (again) expect(again).toEqual(first);
    expect(delivery.messageStored).toHaveBeenCalledWith(connection, 's1', first[2], [first[3]]);
    expect(toast.error).not.toHaveBeenCalled();
    expect(toast.warning).not.toHaveBeenCalledWith(SUBMIT_TIMEOUT_TOAST);
    expect(field()).toHaveValue('');
    // shown as the user's message until the thread lists it
    expect(bubbles()).toEqual([['accepted', 'did it arrive?']]);
  });

  it('tries a send again without asking when nothing left before the deadline, and shows no run while it waits', async () => {
    const retry = deferred<void>();
    submit.mockImplementationOnce(() => Promise.reject(unanswered())).mockImplementationOnce(() => retry.promise);
    renderComposer('s1');
    await ready();
    type('slow engine');
    fireEvent.keyDown(field(), { key: 'Enter' });
    await waitFor(() => expect(submit).toHaveBeenCalledTimes(2));
    expect(delivery.messageStored).not.toHaveBeenCalled();
    expect(bubbles()).toEqual([['sending', 'slow engine发送中']]);
    expect(appStore.state.sessionStatusById.s1).toBeUndefined();
    await act(async () => retry.resolve());
    await waitFor(() => expect(appStore.state.sessionStatusById.s1).toBe('running'));
    expect(toast.warning).not.toHaveBeenCalled();
  });
});

describe('SessionComposer while a send is on its way', () => {
  it('a refused first send from the new-thread page leaves no thread: the page stays, the text comes back there and the thread made for it goes', async () => {
    submit.mockRejectedValue(new Error('No provider.'));
    renderComposer(null, ['src/app.ts']);
    await ready();
    type('@src');
    fireEvent.keyDown(field(), { key: 'Enter' });
    type('start here');
    fireEvent.keyDown(field(), { key: 'Enter' });
    await waitFor(() => expect(toast.error).toHaveBeenCalledWith('No provider.'));
    expect(submit.mock.calls[0][2].text).toBe('@src/app.ts start here');
    expect(field()).toHaveValue('start here');
    expect(screen.getByRole('button', { name: '移除 @src/app.ts' })).toBeInTheDocument();
    expect(navigate).not.toHaveBeenCalled();
    expect(delivery.deleteIfEmpty).toHaveBeenCalledWith(connection, 'new-session');
    expect(bubbles()).toEqual([]);
  });

  it("moves to the new thread once OpenCode took its first prompt, and clears the composer there, tokens included", async () => {
    const view = renderComposer(null, ['src/app.ts']);
    navigate.mockImplementation(async (route) => void view.remountWith(route?.params?.sessionId ?? null));
    await ready();
    type('@src');
    fireEvent.keyDown(field(), { key: 'Enter' });
    type('go');
    fireEvent.keyDown(field(), { key: 'Enter' });
    await waitFor(() => expect(navigate).toHaveBeenCalledWith({ to: '/session/$sessionId', params: { sessionId: 'new-session' } }));
    expect(field()).toHaveValue('');
    expect(screen.queryByTestId('session-command-token')).toBeNull();
    expect(delivery.deleteIfEmpty).not.toHaveBeenCalled();
  });

  it('sends once for a repeated Enter and leaves what was typed in another session alone when the send finishes', async () => {
    let finish: (value: unknown) => void = () => undefined;
    submit.mockImplementation(() => new Promise((resolve) => (finish = resolve)));
    const view = renderComposer('s1');
    await ready();
    type('first');
    fireEvent.keyDown(field(), { key: 'Enter' });
    await waitFor(() => expect(submit).toHaveBeenCalled());
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(submit).toHaveBeenCalledTimes(1);
    view.rerenderWith('s2');
    await nextFrame();
    type('typed in s2');
    await act(async () => finish(null));
    expect(field()).toHaveValue('typed in s2');
    expect(navigate).not.toHaveBeenCalled();
    view.rerenderWith('s1');
    expect(field()).toHaveValue('');
  });
});

/** Types the text onto what the field shows now, as a user's keys would. */
function typeKeys(text: string) {
  fireEvent.change(field(), { target: { value: field().value + text } });
}

describe('SessionComposer typing through slow sends', () => {
  const sent = () => submit.mock.calls.map((call) => [call[1], call[2].text]);

  it('twenty prompts typed and sent with Enter while the session is made and each post is slow: all sent, whole, in order', async () => {
    const view = renderComposer(null);
    navigate.mockImplementation(async (route) => void view.remountWith(route?.params?.sessionId ?? null));
    const creation = deferred<string | null>();
    workbench.createWorkspaceSession.mockImplementationOnce(() => creation.promise);
    const posts: ReturnType<typeof deferred<unknown>>[] = [];
    submit.mockImplementation(() => {
      const post = deferred<unknown>();
      posts.push(post);
      return post.promise;
    });
    await ready();
    field().focus();

    for (let n = 1; n <= 20; n += 1) {
      const prompt = `prompt number ${n}`;
      typeKeys(prompt.slice(0, 6));
      // the session is made while prompt 3 is half typed
      if (n === 3) await act(async () => creation.resolve('new-session'));
      // a post is answered (and the page moves, or the composer is once cleared) in the middle of a word
      if (n > 3 && posts.length && n % 2 === 0) {
        await act(async () => posts[posts.length - 1].resolve(null));
        // the new page's field has the focus, so the user's keys go on landing in it
        expect(document.activeElement).toBe(field());
      }
      typeKeys(prompt.slice(6));
      expect(field()).toHaveValue(prompt);
      fireEvent.keyDown(field(), { key: 'Enter' });
      expect(field()).toHaveValue('');
    }
    typeKeys('still typing');
    for (let answered = 0; posts.length < 20 || answered < posts.length; answered += 1) {
      await waitFor(() => expect(posts.length).toBeGreaterThan(answered));
      await act(async () => posts[answered].resolve(null));
    }

    expect(workbench.createWorkspaceSession).toHaveBeenCalledTimes(1);
    expect(navigate.mock.calls.every(([route]) => route?.params?.sessionId === 'new-session')).toBe(true);
    expect(sent()).toEqual(Array.from({ length: 20 }, (_, i) => ['new-session', `prompt number ${i + 1}`]));
    expect(field()).toHaveValue('still typing');
  });

  it('gives a refused send and the ones queued behind it back one by one, never joined to what was typed since', async () => {
    renderComposer('s1', ['src/app.ts']);
    const first = deferred<unknown>();
    submit.mockImplementationOnce(() => first.promise);
    await ready();
    typeKeys('@src');
    fireEvent.keyDown(field(), { key: 'Enter' });
    typeKeys('one');
    fireEvent.keyDown(field(), { key: 'Enter' });
    typeKeys('two');
    fireEvent.keyDown(field(), { key: 'Enter' });
    typeKeys('three');
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(bubbles()).toEqual([
      ['sending', '@src/app.ts one发送中'],
      ['sending', 'two发送中'],
      ['sending', 'three发送中'],
    ]);
    typeKeys('four');
    await act(async () => first.reject(new Error('Provider refused the prompt.')));

    await waitFor(() => expect(toast.error).toHaveBeenCalledWith('Provider refused the prompt.'));
    expect(sent()).toEqual([['s1', '@src/app.ts one']]);
    expect(field()).toHaveValue('four');
    const unsent = '未发送：Provider refused the prompt.放回输入框删除';
    expect(bubbles()).toEqual([
      ['unsent', `@src/app.ts one${unsent}`],
      ['unsent', `two${unsent}`],
      ['unsent', `three${unsent}`],
    ]);
    expect(appStore.state.sessionStatusById.s1).toBe('error');
    // back into the composer only once it is empty, one at a time
    const restore = () => screen.getAllByRole('button', { name: '放回输入框' });
    expect(restore()[0]).toBeDisabled();
    act(() => appActions.setComposerText(''));
    fireEvent.click(restore()[0]);
    expect(field()).toHaveValue('one');
    expect(screen.getByRole('button', { name: '移除 @src/app.ts' })).toBeInTheDocument();
    expect(restore()[0]).toBeDisabled();
    fireEvent.click(screen.getAllByRole('button', { name: '删除' })[1]);
    expect(bubbles().map(([, text]) => text?.replace(unsent, ''))).toEqual(['two']);
  });

  it("gives the new-thread page's prompts back, none joined, when making the thread is refused", async () => {
    const creation = deferred<string | null>();
    workbench.createWorkspaceSession.mockImplementationOnce(() => creation.promise);
    renderComposer(null);
    await ready();
    typeKeys('first');
    fireEvent.keyDown(field(), { key: 'Enter' });
    typeKeys('second');
    fireEvent.keyDown(field(), { key: 'Enter' });
    typeKeys('third');
    await act(async () => creation.reject(new Error('Engine not ready.')));
    await waitFor(() => expect(toast.error).toHaveBeenCalledWith('Engine not ready.'));
    expect(submit).not.toHaveBeenCalled();
    expect(workbench.createWorkspaceSession).toHaveBeenCalledTimes(1);
    expect(field()).toHaveValue('third');
    expect(bubbles().map(([state, text]) => [state, text?.split('未发送')[0]])).toEqual([
      ['unsent', 'first'],
      ['unsent', 'second'],
    ]);
  });
});

describe('SessionComposer sending before the engine answers', () => {
  const sent = () => submit.mock.calls.map((call) => [call[1], call[2].text]);
  let engine: ReturnType<typeof deferred<WorkspaceConnection | null | { failed: string }>>;
  beforeEach(() => {
    engine = deferred<WorkspaceConnection | null | { failed: string }>();
    workbench.engineWaiting = true;
    workbench.whenEngineAnswers = vi.fn(() => engine.promise);
  });

  it('shows what Enter and the send button sent at once as on its way, and posts it in order where the engine answered', async () => {
    const view = renderComposer('s1');
    await ready();
    typeKeys('first');
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(field()).toHaveValue('');
    expect(field()).toHaveAttribute('placeholder', '正在等待工作区引擎响应…');
    typeKeys('second');
    expect(screen.getByRole('button', { name: 'Submit' })).toBeEnabled();
    fireEvent.click(screen.getByRole('button', { name: 'Submit' }));
    expect(field()).toHaveValue('');
    typeKeys('third, still a draft');
    expect(bubbles()).toEqual([
      ['sending', 'first发送中· 正在等待工作区引擎响应…'],
      ['sending', 'second发送中· 正在等待工作区引擎响应…'],
    ]);
    await act(async () => {});
    expect(submit).not.toHaveBeenCalled();
    expect(appStore.state.sessionStatusById.s1).toBeUndefined();

    expect(workbench.whenEngineAnswers).toHaveBeenCalledWith('ws1');

    // the engine answers on the address it settled on after the switch
    const answered = { ...connection, baseUrl: 'http://127.0.0.1:2' } as WorkspaceConnection;
    workbench.engineWaiting = false;
    workbench.workspaceConfig = answered;
    view.rerenderWith('s1');
    await act(async () => engine.resolve(answered));
    await waitFor(() => expect(sent()).toEqual([['s1', 'first'], ['s1', 'second']]));
    expect(submit.mock.calls.map((call) => call[0])).toEqual([answered, answered]);
    expect(field()).toHaveValue('third, still a draft');
    expect(appStore.state.sessionStatusById.s1).toBe('running');
  });

  it('makes the empty page\'s session only once the engine answered, and sends everything held into it', async () => {
    renderComposer(null);
    await ready();
    typeKeys('one');
    fireEvent.keyDown(field(), { key: 'Enter' });
    typeKeys('two');
    fireEvent.keyDown(field(), { key: 'Enter' });
    await act(async () => {});
    expect(workbench.createWorkspaceSession).not.toHaveBeenCalled();
    expect(bubbles().map(([state]) => state)).toEqual(['sending', 'sending']);
    await act(async () => engine.resolve(connection));
    await waitFor(() => expect(sent()).toEqual([['new-session', 'one'], ['new-session', 'two']]));
    expect(workbench.createWorkspaceSession).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a session, no engine answering in time', 's1', null, ENGINE_SILENT_TOAST, '工作区引擎没有响应'],
    ['the empty page, no engine answering in time', null, null, ENGINE_SILENT_TOAST, '工作区引擎没有响应'],
    ["a session, the engine's start failed (said at once)", 's1', { failed: '引擎无法启动：No space left on device' }, '消息未发送：引擎无法启动：No space left on device', '引擎无法启动：No space left on device'],
  ] as const)('gives what it held back, each on its own, when no engine is coming (%s)', async (_, sessionId, answer, toastText, note) => {
    const view = renderComposer(sessionId);
    await ready();
    typeKeys('one');
    fireEvent.keyDown(field(), { key: 'Enter' });
    typeKeys('two');
    fireEvent.keyDown(field(), { key: 'Enter' });
    await act(async () => engine.resolve(answer));
    await waitFor(() => expect(toast.error).toHaveBeenCalledWith(toastText));
    // the composer was empty: the first goes back into it, the second stays as a prompt not sent
    expect(field()).toHaveValue('one');
    expect(bubbles()).toEqual([['unsent', `two未发送：${note}放回输入框删除`]]);
    expect(submit).not.toHaveBeenCalled();
    expect(workbench.createWorkspaceSession).not.toHaveBeenCalled();
    expect(appStore.state.composer.activeRunSessionId).toBeNull();

    // Once it answers, the next send goes out (the empty page makes its session then).
    workbench.engineWaiting = false;
    workbench.whenEngineAnswers = undefined;
    view.rerenderWith(sessionId);
    fireEvent.keyDown(field(), { key: 'Enter' });
    await waitFor(() => expect(sent()).toEqual([[sessionId ?? 'new-session', 'one']]));
  });
});

describe('SessionComposer mentions and focus', () => {
  it("picks a recent file with the keyboard and sends '@src/app.ts explain'", async () => {
    renderComposer('s1', ['src/app.ts']);
    await ready();
    type('@');
    const options = within(await screen.findByRole('listbox')).getAllByRole('option');
    expect(options.map((option) => option.textContent)).toEqual(['@build智能体Agent', '@src/app.ts最近文件File']);
    fireEvent.keyDown(field(), { key: 'ArrowDown' });
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(screen.getByRole('button', { name: '移除 @src/app.ts' })).toBeInTheDocument();
    expect(field()).toHaveAttribute('placeholder', '继续输入消息内容');

    // Backspace in the empty field takes the last mention back.
    fireEvent.keyDown(field(), { key: 'Backspace' });
    expect(screen.queryByRole('button', { name: '移除 @src/app.ts' })).toBeNull();

    type('@src');
    fireEvent.keyDown(field(), { key: 'Enter' });
    type('explain');
    fireEvent.keyDown(field(), { key: 'Enter' });
    await waitFor(() => expect(submit).toHaveBeenCalled());
    expect(submit.mock.calls[0][2].text).toBe('@src/app.ts explain');
  });

  it('leaves the caret where typing left it when keys arrive before the pick places it', async () => {
    renderComposer('s1');
    await ready();
    type('/rev');
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(appStore.state.composer.text).toBe('');
    // Typed within the same frame as the pick: the caret goes with the typing.
    fireEvent.change(field(), { target: { value: 'go on', selectionStart: 5, selectionEnd: 5 } });
    field().setSelectionRange(5, 5);
    await nextFrame();
    expect(field().value).toBe('go on');
    expect(field().selectionStart).toBe(5);
  });

  it('closes the picker on Escape and keeps it closed on key release', async () => {
    renderComposer('s1');
    await ready();
    type('/');
    expect(await screen.findByRole('listbox')).toBeInTheDocument();
    fireEvent.keyDown(field(), { key: 'Escape' });
    fireEvent.keyUp(field(), { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('focuses the field with the caret at the end on "tarnwell:focusPrompt"', async () => {
    renderComposer('s1');
    await ready();
    act(() => appActions.setComposerText('restored message'));
    window.dispatchEvent(new Event('tarnwell:focusPrompt'));
    await nextFrame();
    expect(field()).toHaveFocus();
    expect(field().selectionStart).toBe('restored message'.length);
  });
});

describe('SessionComposer drafts and chips', () => {
  it("restores each session's draft text and paste chips when switching sessions", async () => {
    const view = renderComposer('s1');
    await ready();
    type('draft one ');
    const long = Array.from({ length: 11 }, (_, i) => `row ${i}`).join('\n');
    fireEvent.paste(field(), { clipboardData: { getData: () => long, files: [] } });
    expect(appStore.state.composer.text).toBe('draft one [pasted text 1]');
    expect(screen.getByText('11 行')).toBeInTheDocument();

    view.rerenderWith('s2');
    expect(appStore.state.composer.text).toBe('');
    expect(screen.queryByTestId('collapsed-paste')).toBeNull();
    await nextFrame();
    type('draft two');

    view.rerenderWith('s1');
    expect(field()).toHaveValue('draft one [pasted text 1]');
    expect(screen.getByText('[pasted text 1]')).toBeInTheDocument();
    view.rerenderWith('s2');
    expect(field()).toHaveValue('draft two');
  });

  it('sends the paste text in place of its label', async () => {
    renderComposer('s1');
    await ready();
    const long = Array.from({ length: 12 }, (_, i) => `l${i}`).join('\n');
    fireEvent.paste(field(), { clipboardData: { getData: () => long, files: [] } });
    type('see [pasted text 1]');
    fireEvent.keyDown(field(), { key: 'Enter' });
    await waitFor(() => expect(submit).toHaveBeenCalled());
    expect(submit.mock.calls[0][2].text).toBe(`see ${long}`);
  });

  it('drops the chip record when its label is edited away', async () => {
    renderComposer('s1');
    await ready();
    const long = Array.from({ length: 12 }, (_, i) => `l${i}`).join('\n');
    fireEvent.paste(field(), { clipboardData: { getData: () => long, files: [] } });
    expect(screen.getAllByTestId('collapsed-paste')).toHaveLength(1);
    type('[pasted text');
    expect(screen.queryByTestId('collapsed-paste')).toBeNull();
  });
});

describe('SessionComposer before the models are read', () => {
  // Enter sends then (OpenCode picks its default model): the button does as Enter does.
  it('takes a press of the send button as it takes Enter', async () => {
    providersHeld.value = true;
    renderComposer('s1');
    await waitFor(() => expect(screen.getByRole('button', { name: 'Submit' })).toBeInTheDocument());
    await nextFrame();
    type('sent by the button');
    fireEvent.click(screen.getByRole('button', { name: 'Submit' }));
    type('sent by Enter');
    await waitFor(() => expect(submit).toHaveBeenCalledTimes(1));
    fireEvent.keyDown(field(), { key: 'Enter' });
    await waitFor(() => expect(submit).toHaveBeenCalledTimes(2));
    expect(submit.mock.calls.map((call) => [call[1], call[2].text])).toEqual([
      ['s1', 'sent by the button'],
      ['s1', 'sent by Enter'],
    ]);
  });
});

describe('SessionComposer stop', () => {
  // Another thread's run (or a status an ended engine left behind) is not this thread's:
  // its button sends here and stops nothing.
  it.each([
    ['another session runs', () => appActions.setSessionStatus('other', 'busy')],
    ['the last send went to another thread', () => appActions.setActiveRunSessionId('s9')],
  ])('keeps the send button when %s', async (_case, elsewhere) => {
    renderComposer('s1');
    await ready();
    act(elsewhere);
    type('sent by the button');
    fireEvent.click(screen.getByRole('button', { name: 'Submit' }));
    await waitFor(() => expect(submit).toHaveBeenCalledTimes(1));
    expect(submit.mock.calls[0][1]).toBe('s1');
    expect(submit.mock.calls[0][2].text).toBe('sent by the button');
    expect(workbench.abortWorkspaceSession).not.toHaveBeenCalled();
  });

  it.each([
    ['the shown session', 's1', () => appActions.setSessionStatus('s1', 'busy'), 's1'],
    ['the run the new-thread page started', null, () => appActions.setActiveRunSessionId('s9'), 's9'],
  ])('shows Stop while %s runs and aborts it', async (_case, shown, running, aborted) => {
    renderComposer(shown);
    await ready();
    act(running);
    fireEvent.click(screen.getByRole('button', { name: 'Stop' }));
    expect(workbench.abortWorkspaceSession).toHaveBeenCalledWith(aborted);
  });

  it('is disabled during an interruption', async () => {
    const view = renderComposer('s1');
    await ready();
    act(() => appActions.setSessionStatus('s1', 'busy'));
    workbench.interruptionBusy = true;
    view.rerenderWith('s1');
    expect(screen.getByRole('button', { name: 'Stop' })).toBeDisabled();
  });
});
