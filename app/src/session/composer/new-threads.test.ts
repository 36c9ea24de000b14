import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { OpencodeRequestError } from '@/clients/opencode/client';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import type { EngineAnswer } from '@/workspace/workbench/engine-answers';
import { beginNewThread, creationFor, isUnusedNewThread, leaveNewThreadPage, newThreadWorkspace, noteNewThreadUsed, resetNewThreadsForTests, showThread, startCreation } from './new-threads';

const find = vi.hoisted(() => vi.fn(async (): Promise<string | null> => null));
vi.mock('@/clients/prompts/delivery', () => ({ findTaggedSession: find }));
// The window shows a new-thread page (its composer is mounted) unless a test says otherwise.
const showing = vi.hoisted(() => ({ newThreadPage: true }));
vi.mock('./use-composer-draft', async (original) => ({
  ...(await original<object>()),
  isComposerShowing: (_workspaceId: string, sessionId: string | null) => sessionId === null && showing.newThreadPage,
}));

const engine = { workspace: { id: 'w1', name: 'w1', path: '/w/1' }, baseUrl: 'http://127.0.0.1:4101', directory: '/w/1', auth: null } as unknown as WorkspaceConnection;
const lost = () => new OpencodeRequestError('Request timed out.', null);

beforeEach(() => {
  resetNewThreadsForTests();
  showing.newThreadPage = true;
});
afterEach(() => vi.clearAllMocks());

describe('the threads of the new-thread page', () => {
  it.each([
    ['it was made: it is found by its key and not made again', 'ses_lost', 1],
    ['nothing was made: it is made once more, under the same key', null, 2],
  ] as const)('a creation whose answer was lost: %s', async (_, found, creates) => {
    find.mockResolvedValue(found);
    const create = vi.fn(async (): Promise<string | null> => 'ses_made').mockRejectedValueOnce(lost());
    const creation = creationFor('w1');
    expect(await startCreation(creation, { serve: async () => engine, create })).toEqual({ session: found ?? 'ses_made', connection: engine });
    expect(create.mock.calls.map((call) => call)).toEqual(Array.from({ length: creates }, () => [engine, creation.key]));
    expect(find).toHaveBeenCalledWith(engine, creation.key);
  });

  type Setup = { serve: () => Promise<EngineAnswer>; fails?: Error };
  it.each<[string, Setup, string]>([
    ['OpenCode refuses it', { serve: async () => engine, fails: new OpencodeRequestError('Directory not allowed', 403) }, 'Directory not allowed'],
    ["the engine's start failed", { serve: async () => ({ failed: '引擎无法启动：spawn ENOENT' }) }, '引擎无法启动：spawn ENOENT'],
    ['no engine answers in time', { serve: async () => null }, '工作区引擎没有响应'],
  ])('says why when no thread can be made (%s), and the next send tries again under the same key', async (_, setup, note) => {
    const create = vi.fn(async (): Promise<string | null> => 'ses_made');
    if (setup.fails) create.mockRejectedValueOnce(setup.fails);
    const creation = creationFor('w1');
    const first = await startCreation(creation, { serve: setup.serve, create });
    expect(first).toMatchObject({ unsent: { note } });
    expect(creationFor('w1')).toBe(creation);
    expect(await startCreation(creation, { serve: async () => engine, create })).toEqual({ session: 'ses_made', connection: engine });
    expect(create).toHaveBeenLastCalledWith(engine, creation.key);
    expect(find).not.toHaveBeenCalled();
  });

  it('keeps one creation per page: sends join the open one, "新建会话" starts its own, a thread made and shown is not used again', async () => {
    const sent = creationFor('w1');
    expect(creationFor('w1')).toBe(sent);
    expect(creationFor('w2')).not.toBe(sent);
    let answer!: (connection: WorkspaceConnection) => void;
    const answered = new Promise<WorkspaceConnection>((resolve) => (answer = resolve));
    const serve = () => answered;
    const create = vi.fn(async (): Promise<string | null> => 'ses_asked');
    const asked = beginNewThread('w1', { serve, create, navigate: vi.fn() });
    // a send from the page now goes into the thread the user asked for
    const joined = creationFor('w1');
    expect(joined).not.toBe(sent);
    expect(newThreadWorkspace()).toBe('w1');
    answer(engine);
    expect(await asked).toBeNull();
    expect(create).toHaveBeenCalledTimes(1);
    expect(joined.session).toBe('ses_asked');
    expect(newThreadWorkspace()).toBeNull();
    expect(creationFor('w1')).not.toBe(joined);
  });

  it('a second "新建会话" before the first thread exists keeps its own page: its sends go into its thread, and the first thread takes only its own', async () => {
    let answer!: (connection: WorkspaceConnection) => void;
    const answered = new Promise<WorkspaceConnection>((resolve) => (answer = resolve));
    const create = vi.fn(async (): Promise<string | null> => 'ses_first').mockResolvedValueOnce('ses_first').mockResolvedValueOnce('ses_second');
    const navigate = vi.fn();
    const deps = { serve: () => answered, create, navigate };
    const first = beginNewThread('w1', deps);
    const sentFromFirst = creationFor('w1');
    const second = beginNewThread('w1', deps);
    const sentFromSecond = creationFor('w1');
    expect(sentFromSecond).not.toBe(sentFromFirst);
    answer(engine);
    expect(await Promise.all([first, second])).toEqual([null, null]);
    expect(sentFromFirst.session).toBe('ses_first');
    expect(sentFromSecond.session).toBe('ses_second');
    // the page was the second press's all along: it moves to the second thread only
    expect(navigate.mock.calls).toEqual([['ses_second']]);
  });

  it('the new-thread page belongs to the workspace "新建会话" was pressed for last, until a session is opened', async () => {
    const never = () => new Promise<EngineAnswer>(() => undefined);
    const deps = { serve: never, create: vi.fn(async () => 'ses'), navigate: vi.fn() };
    void beginNewThread('w1', deps);
    void beginNewThread('w2', deps);
    void beginNewThread('w3', deps);
    expect(newThreadWorkspace()).toBe('w3');
    // pressed again in a workspace pressed before: that one, not the one added last
    void beginNewThread('w2', deps);
    expect(newThreadWorkspace()).toBe('w2');
    leaveNewThreadPage();
    expect(newThreadWorkspace()).toBeNull();
  });

  it('a thread made after the user left the new-thread page takes its prompts but not the page', () => {
    const navigate = vi.fn();
    const creation = creationFor('w1');
    showing.newThreadPage = false;
    showThread(creation, 'ses_made', navigate);
    expect(navigate).not.toHaveBeenCalled();
    expect(creationFor('w1')).not.toBe(creation);
  });

  // After "新建会话" for w1 (its thread made as ses_new, or not yet), whether another press on the page shown is only that page again.
  type Case = { made: boolean; sent: 'page' | 'thread' | null; workspace: string; page: string | null };
  it.each<[string, Case, boolean]>([
    ['its new-thread page, before its thread is made', { made: false, sent: null, workspace: 'w1', page: null }, true],
    ['its thread, made and shown, nothing sent', { made: true, sent: null, workspace: 'w1', page: 'ses_new' }, true],
    ['the new-thread page of another workspace', { made: false, sent: null, workspace: 'w2', page: null }, false],
    ['its new-thread page after a prompt was sent from it', { made: false, sent: 'page', workspace: 'w1', page: null }, false],
    ['its thread after a prompt was sent into it', { made: true, sent: 'thread', workspace: 'w1', page: 'ses_new' }, false],
    ['another thread of the workspace', { made: true, sent: null, workspace: 'w1', page: 'ses_other' }, false],
  ])('a press again on %s: unused %s', async (_, { made, sent, workspace, page }, unused) => {
    let answer!: (connection: WorkspaceConnection) => void;
    const serve = () => new Promise<EngineAnswer>((resolve) => (answer = resolve));
    const creation = beginNewThread('w1', { serve, create: async () => 'ses_new', navigate: () => undefined });
    await vi.waitFor(() => expect(answer).toBeTypeOf('function'));
    if (made) {
      answer(engine);
      expect(await creation).toBeNull();
    }
    if (sent === 'page') noteNewThreadUsed(null, creationFor('w1'));
    if (sent === 'thread') noteNewThreadUsed('ses_new', null);
    expect(isUnusedNewThread(workspace, page)).toBe(unused);
  });
});
