import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { OpencodeRequestError } from '@/clients/opencode/client';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import type { EngineAnswer } from '@/workspace/workbench/engine-answers';
import { beginNewThread, creationFor, newThreadWorkspace, resetNewThreadsForTests, startCreation } from './new-threads';

const find = vi.hoisted(() => vi.fn(async (): Promise<string | null> => null));
vi.mock('@/clients/prompts/delivery', () => ({ findTaggedSession: find }));

const engine = { workspace: { id: 'w1', name: 'w1', path: '/w/1' }, baseUrl: 'http://127.0.0.1:4101', directory: '/w/1', auth: null } as unknown as WorkspaceConnection;
const lost = () => new OpencodeRequestError('Request timed out.', null);

beforeEach(() => resetNewThreadsForTests());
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
});
