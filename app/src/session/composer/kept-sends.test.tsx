import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { OpencodeRequestError } from '@/clients/opencode/client';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { resetAppStoreForTests } from '@/core/store/test-helpers';
import { deferred } from '@/test/deferred';
import { resetSeenMessagesForTests } from '@/workspace/events/seen-messages';
import type { ComposerAttachment } from '../attachments/attachments';
import { KEPT_SENDS_KEY, keptSends } from './kept-sends';
import { pendingSends } from './pending-sends';
import { KEPT_FILES_NOTE, resetSendStateForTests } from './send-line';
import { useComposerSend, type ComposerSendInput } from './use-composer-send';
import type { ComposerContent } from './use-composer-draft';

const submit = vi.hoisted(() => vi.fn());
const toast = vi.hoisted(() => ({ error: vi.fn(), warning: vi.fn(), success: vi.fn() }));
const delivery = vi.hoisted(() => ({
  messageStored: vi.fn(),
  sessionReplying: vi.fn(async () => false),
  findTaggedSession: vi.fn(),
  deleteIfEmpty: vi.fn(async () => true),
}));
vi.mock('@/clients/prompts/submit', () => ({ submitComposerPrompt: submit }));
vi.mock('@/clients/prompts/delivery', () => delivery);
vi.mock('@tanstack/react-router', () => ({ useNavigate: () => vi.fn() }));
vi.mock('sonner', () => ({ toast }));

const engine = { workspace: { id: 'w', name: 'w', path: '/w/w' }, baseUrl: 'http://127.0.0.1:4301', directory: '/w/w', auth: null } as unknown as WorkspaceConnection;
const content = (text: string, attachments: ComposerAttachment[] = []): ComposerContent => ({ text, pastes: [], commandToken: null, mentionTokens: [], attachments });

// One page's composer over the inputs a test gives it.
function composer(input: Partial<ComposerSendInput> & { text: string; files?: ComposerAttachment[] }) {
  const client = new QueryClient();
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
  const { text, files, ...rest } = input;
  const full: ComposerSendInput = {
    connection: engine,
    workspaceId: 'w',
    sessionId: 'ses_1',
    engineAnswers: async () => engine,
    createWorkspaceSession: async () => 'ses_made',
    commands: [],
    agent: null,
    model: null,
    variant: null,
    content: () => content(text, files),
    reset: () => undefined,
    ...rest,
  };
  return renderHook(() => useComposerSend(full), { wrapper }).result.current;
}

const posts = () => submit.mock.calls.map(([, session, prompt]) => ({ session, text: prompt.text, messageId: prompt.messageId, partIds: prompt.partIds }));
const never = () => new Promise<never>(() => undefined);

/** The page ends (a reload, a quit) and a new one starts: memory is gone, the window's storage stays. */
function nextPage() {
  resetSendStateForTests({ keepStored: true });
  resetAppStoreForTests();
  resetSeenMessagesForTests();
}

beforeEach(() => {
  resetAppStoreForTests();
  resetSendStateForTests();
  resetSeenMessagesForTests();
  submit.mockReset();
  submit.mockResolvedValue(null);
  delivery.messageStored.mockReset();
  delivery.messageStored.mockResolvedValue(true);
  delivery.findTaggedSession.mockReset();
});
afterEach(() => vi.clearAllMocks());

describe('a prompt on its way is kept across the end of its page', () => {
  it('is kept with its ids from Enter until OpenCode holds it, then dropped', async () => {
    const post = deferred<null>();
    submit.mockReturnValueOnce(post.promise);
    const sent = composer({ text: 'keep me' })();
    await waitFor(() => expect(submit).toHaveBeenCalledTimes(1));
    const [{ messageId, partIds }] = posts();
    expect(keptSends().map((kept) => [kept.sessionId, kept.text, kept.messageId, kept.partIds])).toEqual([['ses_1', 'keep me', messageId, partIds]]);
    await act(async () => {
      post.resolve(null);
      await sent;
    });
    expect(keptSends()).toEqual([]);
    expect(window.localStorage.getItem(KEPT_SENDS_KEY)).toBeNull();
  });

  it('is dropped when OpenCode refused it: what comes back is the composer\'s', async () => {
    submit.mockRejectedValueOnce(new OpencodeRequestError('{"data":{"message":"no"}}', 400));
    const send = composer({ text: 'refused' });
    await act(() => send());
    expect(keptSends()).toEqual([]);
  });

  // What OpenCode holds of the prompt when the next page asks, and what that page posts.
  it.each([
    ['never posted: posted once, with the ids it had', false, 1],
    ['posted and stored before the page ended: not posted again', true, 0],
  ])('left on its way to a thread, %s', async (_, stored, count) => {
    submit.mockImplementationOnce(never);
    void composer({ text: 'across a reload' })();
    await waitFor(() => expect(submit).toHaveBeenCalledTimes(1));
    const [first] = posts();
    nextPage();
    submit.mockReset();
    submit.mockResolvedValue(null);
    delivery.messageStored.mockImplementation(async () => (stored ? true : submit.mock.calls.length > 0));
    // the next page's composer, once an engine can be waited for
    composer({ text: '' });
    await waitFor(() => expect(keptSends()).toEqual([]));
    expect(posts()).toEqual(Array.from({ length: count }, () => first));
    // asked first whether OpenCode holds it already
    expect(delivery.messageStored).toHaveBeenCalledWith(engine, 'ses_1', first.messageId, first.partIds);
    expect(toast.error).not.toHaveBeenCalled();
  });

  it('left on its way from the new-thread page, goes into the thread its creation made (found by its key), once', async () => {
    let made = 0;
    const createWorkspaceSession = vi.fn(async (_options: { creationKey?: string }) => {
      made += 1;
      return 'ses_made';
    });
    submit.mockImplementationOnce(never);
    void composer({ sessionId: null, createWorkspaceSession, text: 'first of a new thread' })();
    await waitFor(() => expect(submit).toHaveBeenCalledTimes(1));
    const [first] = posts();
    const creationKey = createWorkspaceSession.mock.calls[0]?.[0]?.creationKey;
    expect(keptSends().map((kept) => [kept.sessionId, kept.creationKey])).toEqual([['ses_made', creationKey]]);
    nextPage();
    submit.mockReset();
    submit.mockResolvedValue(null);
    delivery.messageStored.mockImplementation(async () => submit.mock.calls.length > 0);
    composer({ createWorkspaceSession, text: '' });
    await waitFor(() => expect(keptSends()).toEqual([]));
    expect(posts()).toEqual([first]);
    expect(made).toBe(1);
  });

  it('left before its new thread was made, looks for the thread under its creation key before making one', async () => {
    const hold = deferred<string | null>();
    const createWorkspaceSession = vi.fn(() => hold.promise);
    void composer({ sessionId: null, createWorkspaceSession, text: 'no thread yet' })();
    await waitFor(() => expect(createWorkspaceSession).toHaveBeenCalledTimes(1));
    const key = keptSends()[0].creationKey;
    const { messageId } = keptSends()[0];
    nextPage();
    delivery.findTaggedSession.mockImplementation(async (_on: unknown, asked: string) => (asked === key ? 'ses_found' : null));
    delivery.messageStored.mockImplementation(async () => submit.mock.calls.length > 0);
    const again = vi.fn(async () => 'ses_second');
    composer({ createWorkspaceSession: again, text: '' });
    await waitFor(() => expect(keptSends()).toEqual([]));
    expect(again).not.toHaveBeenCalled();
    expect(posts().map((post) => [post.session, post.text, post.messageId])).toEqual([['ses_found', 'no thread yet', messageId]]);
  });

  it('left on its way with files (not kept), comes back as not sent with why, and is never posted without them', async () => {
    submit.mockImplementationOnce(never);
    const file = { id: 'f1', name: 'plan.png', mimeType: 'image/png', file: new File(['x'], 'plan.png') } as unknown as ComposerAttachment;
    void composer({ text: 'see the file', files: [file] })();
    await waitFor(() => expect(submit).toHaveBeenCalledTimes(1));
    nextPage();
    submit.mockReset();
    composer({ text: '' });
    await waitFor(() => expect(pendingSends.all().map((item) => [item.state, item.note, item.text, item.attachments])).toEqual([['unsent', KEPT_FILES_NOTE, 'see the file', ['plan.png']]]));
    expect(submit).not.toHaveBeenCalled();
    expect(keptSends()).toEqual([]);
  });
});
