// @vitest-environment node
// A send after the engine answered: the reads it needs were started then, and
// the send joins them instead of asking OpenCode again. Against a loopback
// stand-in of OpenCode whose answers the test holds and lets go.
import { QueryClient } from '@tanstack/react-query';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { startRecordingServer, type RecordedRequest, type RecordingServer } from '@/test/recording-server';
import type { WorkspaceConnection } from '../workspace-connection';
import { opencodeConfigQuery } from '../queries/options';
import { prefetchPromptData, readPromptConfig } from './prompt-data';
import { submitComposerPrompt } from './submit';

const providers = {
  all: [
    { id: 'openai', name: 'OpenAI', models: { 'gpt-5': {} } },
    { id: 'anthropic', name: 'Anthropic', models: { claude: {} } },
  ],
  connected: ['openai', 'anthropic'],
  default: { openai: 'gpt-5', anthropic: 'claude' },
};
const reads = ['/config', '/provider', '/agent'];

let server: RecordingServer;
// Reads wait for this gate; `failing` reads answer 500 once let through.
let gate: Promise<void> = Promise.resolve();
let failing = new Set<string>();
const answer = async (request: RecordedRequest) => {
  const path = request.rawPath;
  if (reads.includes(path)) {
    await gate;
    if (failing.has(path)) return { status: 500, json: { name: 'UnknownError', data: { message: `${path} failed` } } };
  }
  if (path === '/config') return { json: { model: 'anthropic/claude', disabled_providers: ['openai'] } };
  if (path === '/provider') return { json: providers };
  if (path === '/agent') return { json: [{ name: 'build', mode: 'primary' }, { name: 'helper', mode: 'subagent' }] };
  if (request.method === 'PATCH' && path.startsWith('/session/')) {
    await gate;
    return { json: { id: 's1' } };
  }
  if (request.method === 'POST') return { status: 204 };
  return { status: 404, text: 'unknown' };
};

beforeAll(async () => {
  server = await startRecordingServer(answer);
});
afterAll(() => server.stop());
beforeEach(() => {
  server.requests.length = 0;
  gate = Promise.resolve();
  failing = new Set();
});

const connection = (): WorkspaceConnection => ({ workspace: { id: 'w1', workspaceType: 'local', path: '/p' }, baseUrl: server.url, directory: '/p', auth: null });
const count = (path: string) => server.requests.filter((r) => r.rawPath === path).length;
const promptPost = () => server.requests.find((r) => r.method === 'POST' && r.rawPath.endsWith('/prompt_async'));
const until = async (what: () => boolean) => {
  while (!what()) await new Promise((resolve) => setTimeout(resolve, 5));
};
const queryClient = () => new QueryClient({ defaultOptions: { queries: { retry: false } } });

describe('a send after the reads were started when the engine answered', () => {
  it('joins the reads still out: OpenCode is asked once for each, and the prompt goes when they answer', async () => {
    let open = () => {};
    gate = new Promise<void>((resolve) => (open = resolve));
    const queries = queryClient();
    prefetchPromptData(queries, connection());
    await until(() => reads.every((path) => count(path) === 1));

    const sent = submitComposerPrompt(connection(), 's1', { text: 'hello' }, {}, { queryClient: queries });
    await until(() => count('/session/s1') === 1);
    expect(promptPost()).toBeUndefined();
    open();
    await sent;
    expect(reads.map(count)).toEqual([1, 1, 1]);
    // The configured model of a provider left after the disabled one, and the first primary agent.
    expect(promptPost()!.body).toMatchObject({ model: { providerID: 'anthropic', modelID: 'claude' }, agent: 'build' });
  });

  it('reads nothing of its own once they answered', async () => {
    const queries = queryClient();
    prefetchPromptData(queries, connection());
    await until(() => queries.getQueryCache().findAll({ queryKey: ['desktop'] }).filter((q) => q.state.status === 'success').length === 3);
    server.requests.length = 0;
    await submitComposerPrompt(connection(), 's1', { text: 'hello' }, {}, { queryClient: queries });
    expect(server.requests.map((r) => `${r.method} ${r.rawPath}`)).toEqual(['PATCH /session/s1', 'POST /session/s1/prompt_async']);
  });

  it.each([
    ['configuration', '/config'],
    ['providers', '/provider'],
  ])('reads the %s again when the early read failed, and sends', async (_name, path) => {
    failing.add(path);
    const queries = queryClient();
    prefetchPromptData(queries, connection());
    await until(() => queries.getQueryCache().findAll().some((q) => q.state.status === 'error'));
    failing.clear();
    await submitComposerPrompt(connection(), 's1', { text: 'hello' }, {}, { queryClient: queries });
    expect(count(path)).toBe(2);
    expect(promptPost()!.body).toMatchObject({ model: { providerID: 'anthropic', modelID: 'claude' } });
  });

  it('sends without an agent when the agents cannot be read', async () => {
    failing.add('/agent');
    const queries = queryClient();
    await submitComposerPrompt(connection(), 's1', { text: 'hello' }, {}, { queryClient: queries });
    expect(promptPost()!.body).not.toHaveProperty('agent');
  });
});

describe('the deadline of a read a send waits on', () => {
  // Only the deadlines' timers are faked: the loopback server answers for real.
  beforeEach(() => void vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] }));
  afterEach(() => void vi.useRealTimers());
  // How a read has ended so far: 'pending', 'answered' or its error's message.
  const track = <T,>(work: Promise<T>) => {
    const seen = { state: 'pending' };
    work.then(
      () => (seen.state = 'answered'),
      (error: Error) => (seen.state = error.message),
    );
    return seen;
  };
  const turns = async () => {
    for (let i = 0; i < 20; i++) await new Promise((resolve) => setImmediate(resolve));
  };

  it('outlasts the ordinary deadline while OpenCode loads the folder, where the screens\' own read gives up', async () => {
    let open = () => {};
    gate = new Promise<void>((resolve) => (open = resolve));
    const screens = track(queryClient().fetchQuery(opencodeConfigQuery(connection())));
    const read = readPromptConfig(queryClient(), connection());
    const send = track(read);
    while (count('/config') < 2) await new Promise((resolve) => setImmediate(resolve));
    await vi.advanceTimersByTimeAsync(10_001);
    await turns();
    expect(screens.state).toBe('Request timed out.');
    expect(send.state).toBe('pending');
    open();
    expect(await read).toMatchObject({ model: 'anthropic/claude' });
  });

  it("a send's own requests before its post (the session permissions, the reads) wait as long too", async () => {
    let open = () => {};
    gate = new Promise<void>((resolve) => (open = resolve));
    const sent = submitComposerPrompt(connection(), 's1', { text: 'hello' }, {}, { queryClient: queryClient() });
    const send = track(sent);
    while (count('/session/s1') < 1 || reads.some((path) => count(path) < 1)) await new Promise((resolve) => setImmediate(resolve));
    await vi.advanceTimersByTimeAsync(10_001);
    await turns();
    expect(send.state).toBe('pending');
    open();
    await sent;
    expect(promptPost()).toBeDefined();
  });
});
