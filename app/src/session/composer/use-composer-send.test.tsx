import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { OpencodeRequestError } from '@/clients/opencode/client';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { appActions, appStore } from '@/core/store';
import { resetAppStoreForTests } from '@/core/store/test-helpers';
import { deferred } from '@/test/deferred';
import type { ComposerContent } from './use-composer-draft';
import { noteMessageSeen, resetSeenMessagesForTests } from '@/workspace/events/seen-messages';
import { beginNewThread } from './new-threads';
import { pendingSends } from './pending-sends';
import { resetSendStateForTests, UNSTORED_REPOST_MS } from './send-line';
import { NO_ENGINE_NOTICE, useComposerSend, type ComposerSendInput } from './use-composer-send';

const submit = vi.hoisted(() => vi.fn());
const toast = vi.hoisted(() => ({ error: vi.fn(), warning: vi.fn(), success: vi.fn() }));
// What OpenCode holds: by default a prompt is written the moment its post leaves.
const delivery = vi.hoisted(() => ({
  messageStored: vi.fn(),
  sessionReplying: vi.fn(async () => false),
}));
vi.mock('@/clients/prompts/submit', () => ({ submitComposerPrompt: submit }));
vi.mock('@/clients/prompts/delivery', () => delivery);
vi.mock('@tanstack/react-router', () => ({ useNavigate: () => vi.fn() }));
vi.mock('sonner', () => ({ toast }));

const connectionOf = (id: string) =>
  ({ workspace: { id, name: id, path: `/w/${id}` }, baseUrl: `http://127.0.0.1:${id === 'a' ? 4101 : 4102}`, directory: `/w/${id}`, auth: null }) as unknown as WorkspaceConnection;
const a = connectionOf('a');
const b = connectionOf('b');
// A workspace of its own: the hanging post of another test holds workspace a's line.
const c = connectionOf('c');
const content = (text: string): ComposerContent => ({ text, pastes: [], commandToken: null, mentionTokens: [] });

// One composer's send routine, over the inputs a test gives it.
function composer(input: Partial<ComposerSendInput> & { text: string }) {
  const client = new QueryClient();
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
  const { text, ...rest } = input;
  const full: ComposerSendInput = {
    connection: null,
    sessionId: null,
    createWorkspaceSession: async () => 'made',
    commands: [],
    agent: null,
    model: null,
    variant: null,
    content: () => content(text),
    reset: () => undefined,
    ...rest,
  };
  return renderHook(() => useComposerSend(full), { wrapper }).result.current;
}

const postedTo = () => submit.mock.calls.map(([connection, session, prompt]) => `${connection.workspace.id}/${session}: ${prompt.text}`);

const storedOncePosted = async (_connection: unknown, session: string, messageId: string) =>
  submit.mock.calls.some(([, posted, prompt]) => posted === session && prompt.messageId === messageId);

beforeEach(() => {
  resetAppStoreForTests();
  resetSendStateForTests();
  resetSeenMessagesForTests();
  submit.mockReset();
  submit.mockResolvedValue(null);
  delivery.messageStored.mockReset();
  delivery.messageStored.mockImplementation(storedOncePosted);
});
afterEach(() => vi.clearAllMocks());

describe('useComposerSend', () => {
  it("posts another workspace's send while a post of the first one never settles, and shows no run for the hanging one", async () => {
    submit.mockImplementationOnce(() => new Promise(() => undefined));
    void composer({ connection: a, sessionId: 'sa', text: 'to a' })();
    await waitFor(() => expect(postedTo()).toEqual(['a/sa: to a']));
    const toB = composer({ connection: b, sessionId: 'sb', text: 'to b' });
    await act(() => toB());
    expect(postedTo()).toEqual(['a/sa: to a', 'b/sb: to b']);
    expect(appStore.state.sessionStatusById).toEqual({ sb: 'running' });
    expect(appStore.state.composer.activeRunSessionId).toBe('sb');
  });

  it.each([
    ['no connection and nothing to wait on', { connection: null, sessionId: 's1' }],
    ['an engine not answering and nothing to wait on', { connection: a, sessionId: 's1', waiting: true }],
    ['no workspace at all', { connection: null, sessionId: null, workspaceId: null }],
  ] as const)('with %s, nothing leaves the composer and the user is told why', async (_, input) => {
    const reset = vi.fn();
    appActions.setComposerText('kept');
    const send = composer({ ...input, reset, text: 'kept' });
    await act(() => send());
    expect(submit).not.toHaveBeenCalled();
    expect(reset).not.toHaveBeenCalled();
    expect(appStore.state.composer.text).toBe('kept');
    expect(toast.warning).toHaveBeenCalledWith(NO_ENGINE_NOTICE);
  });

  it('posts a send held during a switch once, where the engine of its workspace answered, and only then shows its run', async () => {
    const engine = deferred<WorkspaceConnection | null>();
    const engineAnswers = vi.fn(() => engine.promise);
    const sent = composer({ connection: null, workspaceId: 'b', sessionId: 'sb', engineAnswers, text: 'held' })();
    await act(async () => {});
    expect(engineAnswers).toHaveBeenCalledWith('b');
    expect(submit).not.toHaveBeenCalled();
    expect(appStore.state.sessionStatusById.sb).toBeUndefined();
    await act(async () => {
      engine.resolve(b);
      await sent;
    });
    expect(postedTo()).toEqual(['b/sb: held']);
    expect(appStore.state.sessionStatusById.sb).toBe('running');
  });

  it('sends typed on the new-thread page after "新建会话" go into its one thread, in the workspace it was pressed for', async () => {
    const navigate = vi.fn();
    // pressed for b during a switch from a: the page is still a's
    const made = beginNewThread('b', { serve: async () => b, create: async () => 'ses_new', navigate });
    const createWorkspaceSession = vi.fn(async () => 'another');
    const onNewPage = (text: string) => composer({ connection: a, workspaceId: 'a', sessionId: null, engineAnswers: async () => b, createWorkspaceSession, text });
    const first = onNewPage('first of the new thread');
    const second = onNewPage('second');
    await act(() => Promise.all([first(), second()]));
    expect(await made).toBeNull();
    expect(postedTo()).toEqual(['b/ses_new: first of the new thread', 'b/ses_new: second']);
    expect(createWorkspaceSession).not.toHaveBeenCalled();
  });

  it('leaves the status to the events when they told of the run while the post was answered (a reply that already ended shows no Stop)', async () => {
    const post = deferred<null>();
    submit.mockReturnValueOnce(post.promise);
    const sent = composer({ connection: c, sessionId: 'sa', text: 'quick' })();
    await waitFor(() => expect(submit).toHaveBeenCalledTimes(1));
    // the event stream: busy, then idle, before the post's answer arrives
    act(() => appActions.setSessionStatus('sa', 'busy'));
    act(() => appActions.clearSessionStatus('sa'));
    await act(async () => {
      post.resolve(null);
      await sent;
    });
    expect(appStore.state.sessionStatusById.sa).toBeUndefined();
    expect(appStore.state.composer.activeRunSessionId).toBeNull();
  });

  it.each([
    ['in a thread shown', { sessionId: 'sc' }, 'sc'],
    ['on the new-thread page, which moves to the thread made', { sessionId: null, createWorkspaceSession: async () => 'ses_cmd' }, 'ses_cmd'],
  ] as const)('a slash command %s counts as taken once the stream tells of its message, though its post answers only when the reply ends', async (_, input, session) => {
    submit.mockImplementationOnce(() => new Promise(() => undefined));
    void composer({ connection: c, workspaceId: 'c', ...input, text: '/init go' })();
    await waitFor(() => expect(submit).toHaveBeenCalledTimes(1));
    const [, posted, prompt] = submit.mock.calls[0];
    expect(posted).toBe(session);
    const state = () => pendingSends.all().map((item) => item.state);
    // another message of the thread, or this one in another thread, tells nothing
    act(() => noteMessageSeen(session, 'msg_other'));
    act(() => noteMessageSeen('elsewhere', prompt.messageId));
    await act(async () => {});
    expect(state()).toEqual(['sending']);
    act(() => noteMessageSeen(session, prompt.messageId));
    await waitFor(() => expect(state()).toEqual(['accepted']));
    // its prompt shows in its thread
    expect(pendingSends.all().map((item) => item.sessionId)).toEqual([session]);
    expect(toast.error).not.toHaveBeenCalled();
  });
});

describe('a prompt OpenCode accepted is kept until OpenCode wrote it', () => {
  const unanswered = () => new OpencodeRequestError('Failed to fetch', null);
  const posts = () => submit.mock.calls.map(([connection, session, prompt]) => [connection.baseUrl, session, prompt.text, prompt.messageId, prompt.partIds.join(',')]);
  // The engine that took the first post, and the one that answers after it ended.
  const before = { ...c, baseUrl: 'http://127.0.0.1:4201' } as WorkspaceConnection;
  const after = { ...c, baseUrl: 'http://127.0.0.1:4202' } as WorkspaceConnection;

  // What OpenCode answers when asked whether it holds the prompt, by the engine asked and the posts made so far.
  type Holds = (on: WorkspaceConnection, posts: number, parts: readonly string[]) => Promise<boolean>;
  it.each<[string, Holds, number]>([
    ['written: it is posted once', async () => true, 1],
    // the engine ended before writing it, and the next one lacks it
    ['the engine ended first: posted again, same ids, to the engine that answers next', async (on, n) => (on === before ? Promise.reject(unanswered()) : n > 1), 2],
    // OpenCode writes the message before its parts: ended between, it holds a message with no text
    ['written without its text part: posted again, same ids', async (on, n, parts) => (n > 1 ? true : on === before ? Promise.reject(unanswered()) : parts.length === 0), 2],
  ])('%s', async (_, holds, count) => {
    delivery.messageStored.mockImplementation((on: WorkspaceConnection, _s: string, _id: string, parts: readonly string[] = []) => holds(on, submit.mock.calls.length, parts));
    const send = composer({ connection: before, workspaceId: 'c', sessionId: 'sc', engineAnswers: async () => after, text: 'keep me' });
    await act(() => send());
    const sent = posts();
    expect(sent).toHaveLength(count);
    expect(sent[0].slice(0, 3)).toEqual(['http://127.0.0.1:4201', 'sc', 'keep me']);
    // a post made again carries the first one's ids, so OpenCode stores it once
    for (const again of sent.slice(1)) expect(again).toEqual(['http://127.0.0.1:4202', ...sent[0].slice(1)]);
    expect(pendingSends.all().map((item) => item.state)).toEqual(['accepted']);
    expect(toast.error).not.toHaveBeenCalled();
    // the text's part was asked for too: OpenCode writes it after the message
    expect(delivery.messageStored).toHaveBeenCalledWith(expect.anything(), 'sc', sent[0][3], [sent[0][4]]);
  });

  it('the next prompt of the workspace waits until the stream tells the one before is written, then goes in order', async () => {
    delivery.messageStored.mockResolvedValue(false);
    const first = composer({ connection: c, workspaceId: 'c', sessionId: 'sc', text: 'one' })();
    await waitFor(() => expect(submit).toHaveBeenCalledTimes(1));
    const second = composer({ connection: c, workspaceId: 'c', sessionId: 'sc', text: 'two' })();
    const [, , prompt] = submit.mock.calls[0];
    // the message alone is not enough: its text part is written after it
    act(() => noteMessageSeen('sc', prompt.messageId));
    await act(async () => {});
    expect(submit).toHaveBeenCalledTimes(1);
    act(() => noteMessageSeen('sc', prompt.partIds[0]));
    delivery.messageStored.mockImplementation(storedOncePosted);
    await act(() => Promise.all([first, second]));
    expect(submit.mock.calls.map(([, , sent]) => sent.text)).toEqual(['one', 'two']);
  });

  it('an engine that answers but keeps the prompt unwritten gets it again after a while, with the same ids', async () => {
    vi.useFakeTimers();
    try {
      delivery.messageStored.mockResolvedValue(false);
      const sent = composer({ connection: c, workspaceId: 'c', sessionId: 'sc', engineAnswers: async () => c, text: 'slow folder' })();
      await vi.advanceTimersByTimeAsync(UNSTORED_REPOST_MS - 5_000);
      expect(submit).toHaveBeenCalledTimes(1);
      await vi.advanceTimersByTimeAsync(10_000);
      expect(submit).toHaveBeenCalledTimes(2);
      expect(submit.mock.calls[1][2]).toEqual(submit.mock.calls[0][2]);
      delivery.messageStored.mockResolvedValue(true);
      await vi.advanceTimersByTimeAsync(5_000);
      await sent;
      expect(submit).toHaveBeenCalledTimes(2);
    } finally {
      vi.useRealTimers();
    }
  });
});
