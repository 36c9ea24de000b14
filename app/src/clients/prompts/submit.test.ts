// @vitest-environment node
// Prompt routing against a loopback stand-in of OpenCode's HTTP API.
import { QueryClient } from '@tanstack/react-query';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { startRecordingServer, type RecordedRequest, type RecordingServer } from '@/test/recording-server';
import type { WorkspaceConnection } from '../workspace-connection';
import { defaultSessionPermissions, questionToolInstruction, regenerateAssistantReply, retryUserMessage, submitComposerPrompt } from './submit';
import type { SessionMessage } from './messages';

const providers = {
  all: [
    { id: 'openai', name: 'OpenAI', models: { 'gpt-5-codex': { name: 'Codex', variants: { low: {}, high: {}, max: {} } }, 'gpt-5': { variants: { high: {} } } } },
    { id: 'anthropic', name: 'Anthropic', models: { claude: { name: 'Claude' } } },
  ],
  connected: ['openai'],
  default: { openai: 'gpt-5' },
};

let server: RecordingServer;
let failPermissions = false;
const answer = (request: RecordedRequest) => {
  const path = request.rawPath;
  if (path === '/config') return { json: { model: 'openai/gpt-5' } };
  if (path === '/provider') return { json: providers };
  if (path === '/agent') return { json: [{ name: 'build', mode: 'primary' }, { name: 'helper', mode: 'subagent' }] };
  if (request.method === 'PATCH' && path.startsWith('/session/')) {
    return failPermissions ? { status: 400, json: { name: 'BadRequest', data: { message: 'permission update refused' } } } : { json: { id: 's1' } };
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
  failPermissions = false;
});

const connection = (): WorkspaceConnection => ({ workspace: { id: 'w1', workspaceType: 'local', path: '/p' }, baseUrl: server.url, directory: '/p', auth: null });
const posts = () => server.requests.filter((r) => r.method !== 'GET').map((r) => `${r.method} ${r.rawPath}`);
const post = (suffix: string) => server.requests.find((r) => r.method === 'POST' && r.rawPath.endsWith(suffix));
const image = { name: 'a.png', mimeType: 'image/png', file: new Blob([new Uint8Array([1, 2, 3])], { type: 'image/png' }) };

describe('submitComposerPrompt routing', () => {
  it('sends nothing for an empty input', async () => {
    await expect(submitComposerPrompt(connection(), 's1', { text: '   ' })).resolves.toBeNull();
    expect(server.requests).toHaveLength(0);
  });

  it('posts a prompt with the permissions, the question instruction, the default model and the first primary agent', async () => {
    await submitComposerPrompt(connection(), 's1', { text: '  hello  ', attachments: [image] });
    expect(posts()).toEqual(['PATCH /session/s1', 'POST /session/s1/prompt_async']);
    const patch = server.requests.find((r) => r.method === 'PATCH')!;
    expect(patch.body).toEqual({ permission: defaultSessionPermissions });
    expect(post('/prompt_async')!.body).toEqual({
      model: { providerID: 'openai', modelID: 'gpt-5' },
      agent: 'build',
      system: questionToolInstruction,
      parts: [
        { type: 'text', text: 'hello' },
        { type: 'file', url: 'data:image/png;base64,AQID', filename: 'a.png', mime: 'image/png' },
      ],
    });
  });

  it.each([
    ['the generated post', {}],
    ['the direct post of a reasoning effort', { model: { providerID: 'openai', modelID: 'gpt-5-codex' }, variant: 'max' }],
  ])('gives the prompt and each of its parts the ids it was handed, through %s', async (_, controls) => {
    await submitComposerPrompt(connection(), 's1', { text: 'hello', attachments: [image], messageId: 'msg_a', partIds: ['prt_t', 'prt_f'] }, controls);
    const body = post('/prompt_async')!.body as { messageID: string; parts: Array<{ id: string; type: string }> };
    expect(body.messageID).toBe('msg_a');
    expect(body.parts.map((part) => [part.type, part.id])).toEqual([['text', 'prt_t'], ['file', 'prt_f']]);
  });

  it('tells when the post leaves, and only once everything before it succeeded', async () => {
    const left: string[] = [];
    const onPost = () => left.push(server.requests.map((r) => `${r.method} ${r.rawPath}`).join(','));
    await submitComposerPrompt(connection(), 's1', { text: 'go' }, {}, { onPost });
    expect(left).toHaveLength(1);
    expect(left[0]).toContain('PATCH /session/s1');
    expect(left[0]).not.toContain('prompt_async');
    failPermissions = true;
    await expect(submitComposerPrompt(connection(), 's1', { text: 'go' }, {}, { onPost })).rejects.toMatchObject({ status: 400 });
    expect(left).toHaveLength(1);
  });

  it('sends a codex model reasoning_effort in place of the variant', async () => {
    await submitComposerPrompt(connection(), 's1', { text: 'go' }, { model: { providerID: 'openai', modelID: 'gpt-5-codex' }, variant: 'max', agent: ' plan ' });
    const body = post('/prompt_async')!.body as Record<string, unknown>;
    expect(body.reasoning_effort).toBe('high');
    expect(body).not.toHaveProperty('variant');
    expect(body.agent).toBe('plan');
    expect(server.requests.some((r) => r.rawPath === '/agent')).toBe(false);
  });

  it('keeps a valid variant and drops one the model does not offer', async () => {
    await submitComposerPrompt(connection(), 's1', { text: 'go' }, { model: { providerID: 'openai', modelID: 'gpt-5' }, variant: 'High' });
    expect((post('/prompt_async')!.body as Record<string, unknown>).variant).toBe('high');
    server.requests.length = 0;
    await submitComposerPrompt(connection(), 's1', { text: 'go' }, { model: { providerID: 'openai', modelID: 'gpt-5' }, variant: 'low' });
    expect(post('/prompt_async')!.body).not.toHaveProperty('variant');
  });

  it('routes a slash command with its arguments and message id', async () => {
    await submitComposerPrompt(connection(), 's1', { text: '/review src\nmore', messageId: 'msg_1' }, { variant: 'high' });
    expect(posts()).toEqual(['PATCH /session/s1', 'POST /session/s1/command']);
    expect(post('/command')!.body).toEqual({ command: 'review', arguments: 'src\nmore', messageID: 'msg_1', agent: 'build', model: 'openai/gpt-5', variant: 'high' });
  });

  it('compacts with the model and nothing else', async () => {
    await submitComposerPrompt(connection(), 's1', { text: '/compact' });
    expect(posts()).toEqual(['POST /session/s1/summarize']);
    expect(post('/summarize')!.body).toEqual({ providerID: 'openai', modelID: 'gpt-5' });
  });

  it('refuses /compact with attachments before anything is sent', async () => {
    await expect(submitComposerPrompt(connection(), 's1', { text: '/compact', attachments: [image] })).rejects.toThrow('Compact command does not support attachments.');
    expect(server.requests).toHaveLength(0);
  });

  it('stops the send when the permissions cannot be applied', async () => {
    failPermissions = true;
    await expect(submitComposerPrompt(connection(), 's1', { text: 'go' })).rejects.toThrow('permission update refused');
    expect(post('/prompt_async')).toBeUndefined();
  });

  it('reuses fresh cached configuration and providers', async () => {
    const queryClient = new QueryClient();
    await submitComposerPrompt(connection(), 's1', { text: 'one' }, {}, { queryClient });
    await submitComposerPrompt(connection(), 's1', { text: 'two' }, {}, { queryClient });
    expect(server.requests.filter((r) => r.rawPath === '/provider')).toHaveLength(1);
    expect(server.requests.filter((r) => r.rawPath === '/config')).toHaveLength(1);
    expect(server.requests.filter((r) => r.rawPath === '/agent')).toHaveLength(1);
    await queryClient.invalidateQueries({ queryKey: ['desktop', 'provider-state'] });
    await submitComposerPrompt(connection(), 's1', { text: 'three' }, {}, { queryClient });
    expect(server.requests.filter((r) => r.rawPath === '/provider')).toHaveLength(2);
  });
});

describe('resending', () => {
  const user = (id: string, parts: SessionMessage['parts']): SessionMessage => ({ info: { id, role: 'user' }, parts });
  const assistant = (id: string): SessionMessage => ({ info: { id, role: 'assistant' }, parts: [{ type: 'text', text: 'reply' }] });

  it('retries a user message with its reusable parts', async () => {
    await retryUserMessage(connection(), 's1', user('m1', [{ type: 'text', text: 'again' }, { type: 'step-start' }]));
    expect((post('/prompt_async')!.body as { parts: unknown }).parts).toEqual([{ type: 'text', text: 'again' }]);
  });

  it.each([
    ['an assistant message', () => retryUserMessage(connection(), 's1', assistant('m2')), 'Only user messages can be retried.'],
    ['a user message without content', () => retryUserMessage(connection(), 's1', user('m1', [{ type: 'step-start' }])), 'This message has no reusable content.'],
    ['a user message to regenerate', () => regenerateAssistantReply(connection(), 's1', user('m1', []), []), 'Only assistant messages can be regenerated.'],
    ['a reply without a prior prompt', () => regenerateAssistantReply(connection(), 's1', assistant('m2'), [assistant('m2')]), 'No prior user message was found for this reply.'],
  ])('refuses %s', async (_label, run, message) => {
    await expect(run()).rejects.toThrow(message);
    expect(server.requests).toHaveLength(0);
  });

  it('regenerates from the nearest earlier user message', async () => {
    const messages = [user('m1', [{ type: 'text', text: 'first' }]), user('m3', [{ type: 'text', text: 'second' }]), assistant('m4')];
    await regenerateAssistantReply(connection(), 's1', messages[2], messages);
    expect((post('/prompt_async')!.body as { parts: unknown }).parts).toEqual([{ type: 'text', text: 'second' }]);
  });
});
