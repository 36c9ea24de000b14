// The clients against the real OpenCode, started here on loopback with the
// fake model server as its only provider (HOME and XDG folders temporary).
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import type { WorkspaceConnection } from '../workspace-connection';
import { mcpStatusQuery, messagesQuery, opencodeConfigQuery, permissionsQuery, providerStateQuery, questionsQuery, sessionsQuery, skillsQuery, workspaceAgentsQuery } from '../queries/options';
import { createOpencodeSession, listComposerCommands, rejectQuestion, renameOpencodeSession, replyPermission, replyQuestion, searchWorkspaceFiles } from '../prompts/session-actions';
import { createMessageId, createPartId } from '@/lib/message-id';
import { createTaggedSession, deleteIfEmpty, findTaggedSession, messageStored } from '../prompts/delivery';
import { submitComposerPrompt } from '../prompts/submit';
import { createOpencodeApiClient, waitForOpencodeHealthy } from './client';

interface FakeModel {
  url: string;
  requests: Array<{ path: string; kind?: string; body: { messages?: Array<{ role: string; content: unknown }> } | null }>;
  close(): Promise<void>;
}
interface Opencode {
  baseUrl: string;
  username: string;
  password: string;
  projectDir: string;
  stop(): Promise<void>;
}

const repo = path.resolve(new URL('.', import.meta.url).pathname, '../../../..');
let fake: FakeModel;
let oc: Opencode;
let connection: WorkspaceConnection;

/** Runs a query definition's function once, as the cache would. */
const run = <T>(options: { queryFn?: unknown }) => (options.queryFn as (context: { signal: AbortSignal }) => Promise<T>)({ signal: new AbortController().signal });

/** Polls until `check` gives a value; at most `limitMs`. */
async function eventually<T>(check: () => Promise<T | undefined>, limitMs = 60_000): Promise<T> {
  const end = Date.now() + limitMs;
  for (;;) {
    const value = await check();
    if (value !== undefined) return value;
    if (Date.now() > end) throw new Error('condition not met in time');
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

beforeAll(async () => {
  const server = path.join(repo, 'tests/fake-model/server.mjs');
  const harness = path.join(repo, 'tests/fake-model/opencode-harness.mjs');
  const { startFakeModel } = await import(/* @vite-ignore */ server);
  const { startOpencode, findOpencodeBin } = await import(/* @vite-ignore */ harness);
  const opencodeBin = findOpencodeBin(repo);
  if (!opencodeBin) throw new Error('OpenCode is not installed (scripts/setup.sh installs it)');
  fake = await startFakeModel();
  try {
    oc = await startOpencode({ opencodeBin, fakeModelUrl: fake.url });
  } catch (error) {
    await fake.close();
    throw error;
  }
  fs.writeFileSync(path.join(oc.projectDir, 'notes-for-search.md'), '# notes\n');
  connection = {
    workspace: { id: 'w1', workspaceType: 'local', path: oc.projectDir },
    baseUrl: oc.baseUrl,
    directory: oc.projectDir,
    auth: { username: oc.username, password: oc.password },
  };
}, 120_000);

afterAll(async () => {
  await oc?.stop();
  await fake?.close();
});

describe('OpenCode client against the real server', () => {
  it('is healthy with the credentials and refused without them', async () => {
    const health = await waitForOpencodeHealthy(createOpencodeApiClient(oc.baseUrl, oc.projectDir, connection.auth), { timeoutMs: 10_000 });
    expect(health.healthy).toBe(true);
    const anonymous = createOpencodeApiClient(oc.baseUrl, oc.projectDir, null);
    const refused = await anonymous.global.health();
    expect(refused.response?.status).toBe(401);
  });

  it('creates, renames and lists sessions', async () => {
    const session = (await createOpencodeSession(connection)) as { id: string };
    await renameOpencodeSession(connection, session.id, 'Renamed by test');
    const sessions = await run<Array<{ id: string; title?: string }>>(sessionsQuery(connection));
    expect(sessions.find((item) => item.id === session.id)?.title).toBe('Renamed by test');
  });

  it('reads configuration, providers, agents, commands, skills, files and MCP status', async () => {
    const config = await run<Record<string, unknown>>(opencodeConfigQuery(connection));
    expect(config.model).toBe('fake/fake-model');
    const providers = await run<{ all: Array<{ id: string; models: Record<string, unknown> }> }>(providerStateQuery(connection));
    expect(providers.all.find((provider) => provider.id === 'fake')?.models).toHaveProperty('fake-model');
    const agents = await run<Array<{ name: string }>>(workspaceAgentsQuery(connection));
    expect(agents.map((agent) => agent.name)).toContain('build');
    const commands = await listComposerCommands(connection);
    expect(commands[0].name).toBe('compact');
    expect(Array.isArray(await run(skillsQuery(connection)))).toBe(true);
    expect(await searchWorkspaceFiles(connection, 'notes-for')).toContain('notes-for-search.md');
    expect(await run(mcpStatusQuery(connection))).toEqual({});
  });

  it('sends a prompt that the fake model answers, with the question instruction', async () => {
    const session = (await createOpencodeSession(connection)) as { id: string };
    await submitComposerPrompt(connection, session.id, { text: 'Say something [scenario:plain]' });
    const text = await eventually(async () => {
      const messages = await run<Array<{ info: { role: string }; parts: Array<{ type: string; text?: string }> }>>(messagesQuery(connection, session.id));
      const reply = messages.find((message) => message.info.role === 'assistant' && message.parts.some((part) => part.type === 'text' && part.text));
      return reply?.parts.find((part) => part.type === 'text')?.text;
    });
    expect(text).toContain('The fake model answers');
    const chat = fake.requests.find((request) => JSON.stringify(request.body?.messages ?? []).includes('Say something'));
    expect(JSON.stringify(chat?.body?.messages)).toContain('use the question tool');
  });

  it('lists and answers a question and a permission request', async () => {
    const session = (await createOpencodeSession(connection)) as { id: string };
    await submitComposerPrompt(connection, session.id, { text: 'Pick a colour [scenario:question]' });
    const question = await eventually(async () => (await run<Array<{ id: string; sessionID: string; receivedAt: number }>>(questionsQuery(connection))).find((q) => q.sessionID === session.id));
    expect(question.receivedAt).toBeGreaterThan(0);
    await replyQuestion(connection, question.id, [['Blue']]);
    await eventually(async () => ((await run<Array<{ id: string }>>(questionsQuery(connection))).some((q) => q.id === question.id) ? undefined : true));

    const shell = (await createOpencodeSession(connection)) as { id: string };
    await submitComposerPrompt(connection, shell.id, { text: 'Run it [scenario:bash]' });
    const permission = await eventually(async () => (await run<Array<{ id: string; sessionID: string }>>(permissionsQuery(connection))).find((p) => p.sessionID === shell.id));
    await replyPermission(connection, permission.id, 'once');
    await eventually(async () => ((await run<Array<{ id: string }>>(permissionsQuery(connection))).some((p) => p.id === permission.id) ? undefined : true));

    const third = (await createOpencodeSession(connection)) as { id: string };
    await submitComposerPrompt(connection, third.id, { text: 'Again [scenario:question]' });
    const again = await eventually(async () => (await run<Array<{ id: string; sessionID: string }>>(questionsQuery(connection))).find((q) => q.sessionID === third.id));
    await rejectQuestion(connection, again.id);
    await eventually(async () => ((await run<Array<{ id: string }>>(questionsQuery(connection))).some((q) => q.id === again.id) ? undefined : true));
  });

  it('stores a prompt posted again with the same ids once, with one text part and one reply, and tells whether it holds it', async () => {
    const key = `ct_test_${Date.now()}`;
    const session = await createTaggedSession(connection, key);
    expect(await findTaggedSession(connection, key)).toBe(session);
    expect(await findTaggedSession(connection, `${key}_other`)).toBeNull();
    const messageId = createMessageId();
    const partIds = [createPartId()];
    expect(await messageStored(connection, session, messageId)).toBe(false);
    // a post whose answer was lost, and the same prompt posted again before OpenCode stored the first
    const input = { text: 'Only once please [scenario:plain]', messageId, partIds };
    await Promise.all([submitComposerPrompt(connection, session, input), submitComposerPrompt(connection, session, input)]);
    const messages = await eventually(async () => {
      const listed = await run<Array<{ info: { id: string; role: string; time: { completed?: number } }; parts: Array<{ id: string; type: string; text?: string }> }>>(messagesQuery(connection, session));
      return listed.some((message) => message.info.role === 'assistant' && message.info.time.completed) ? listed : undefined;
    });
    expect(await messageStored(connection, session, messageId)).toBe(true);
    // with its text part, kept under the id it was posted with; a part it never got is not held
    expect(await messageStored(connection, session, messageId, partIds)).toBe(true);
    expect(await messageStored(connection, session, messageId, [...partIds, createPartId()])).toBe(false);
    const again = await run<typeof messages>(messagesQuery(connection, session));
    const users = again.filter((message) => message.info.role === 'user');
    expect(users.map((message) => message.info.id)).toEqual([messageId]);
    expect(users[0].parts.map((part) => [part.id, part.type, part.text])).toEqual([[partIds[0], 'text', 'Only once please [scenario:plain]']]);
    expect(again.filter((message) => message.info.role === 'assistant')).toHaveLength(1);
    expect(fake.requests.filter((request) => request.kind === 'chat' && JSON.stringify(request.body?.messages ?? []).includes('Only once please'))).toHaveLength(1);
    expect(await deleteIfEmpty(connection, session)).toBe(false);
    const empty = await createTaggedSession(connection, `${key}_empty`);
    expect(await deleteIfEmpty(connection, empty)).toBe(true);
    expect(await findTaggedSession(connection, `${key}_empty`)).toBeNull();
  });
});
