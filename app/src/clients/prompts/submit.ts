// Sending the composer's input: a prompt, a slash command or a compaction,
// each with the chosen agent, model and reasoning level. Every send first
// applies the session permissions (questions allowed, shell commands asked),
// and prompts carry the instruction to ask through the question tool. What a
// send asks before its post waits as long as the post may (see prompt-data).
import type { QueryClient } from '@tanstack/react-query';

import { rememberedAgentFor } from '@/lib/agent-memory';
import { errorMessageText } from '@/lib/redact';
import { parseSlashCommand } from '@/lib/slash-command';
import { unwrapSdkResult, type OpencodeApiClient } from '../opencode/client';
import { loadProviderState } from '../queries/provider-state';
import type { WorkspaceConnection } from '../workspace-connection';
import { messageRole, messagesBefore, hasReusableContent, reusableParts, type ReusablePart, type SessionMessage } from './messages';
import { codexReasoningEffort, defaultModelRef, formatModelRef, validVariantFor, type ModelRef, type ProviderState } from './models';
import { readPromptAgents, readPromptConfig, readPromptProviders, sendClientOf } from './prompt-data';
import { listPrimaryAgents } from './session-actions';

export const questionToolInstruction =
  'When you need user confirmation, approval, choices, or clarification, use the question tool. Do not ask for confirmation only in normal assistant text. Do not write approval-needed text as the final answer. For destructive operations such as deleting files or folders, ask with the question tool before proceeding.';

export const defaultSessionPermissions = [
  { permission: 'question', action: 'allow', pattern: '*' },
  { permission: 'bash', action: 'ask', pattern: '*' },
] as const;

export { promptOptionsCacheMs } from './prompt-data';

export interface ComposerControls {
  model?: ModelRef | null;
  variant?: string | null;
  agent?: string | null;
}

export interface PromptOptions {
  agent?: string;
  model?: ModelRef;
  requestVariant?: string;
  promptOverrides?: { reasoning_effort: string };
}

export interface ComposerAttachment {
  name: string;
  mimeType?: string | null;
  file: Blob;
  [key: string]: unknown;
}

export interface ComposerInput {
  text: string;
  attachments?: ComposerAttachment[];
  mode?: 'prompt';
  /** The id the user message gets in OpenCode. */
  messageId?: string;
  /** Ids of the prompt's parts: the text's first (when there is text), then one per attachment. */
  partIds?: readonly string[];
}

export interface FilePart {
  type: 'file';
  url: string;
  filename: string;
  mime: string;
}

export interface SendOptions {
  /** The query cache: configuration, providers and agents read within promptOptionsCacheMs, or being read, are reused. */
  queryClient?: QueryClient;
  /** Called as the post itself leaves, once everything before it succeeded: from then on OpenCode may hold the prompt. */
  onPost?: () => void;
}

async function readConfigAndProviders(
  client: OpencodeApiClient,
  connection: WorkspaceConnection,
  queryClient: QueryClient | undefined,
): Promise<{ config: Record<string, unknown> | null; providers: ProviderState }> {
  if (queryClient) {
    const config = readPromptConfig(queryClient, connection);
    const [read, providers] = await Promise.all([config, readPromptProviders(queryClient, connection, config)]);
    return { config: read, providers };
  }
  const config = client.config.get({ directory: connection.directory ?? undefined }).then((result) => unwrapSdkResult(result) as Record<string, unknown>);
  const [read, providers] = await Promise.all([config, loadProviderState(client, connection.directory, config)]);
  return { config: read, providers };
}

export async function resolvePromptOptions(
  client: OpencodeApiClient,
  connection: WorkspaceConnection,
  sessionId: string,
  controls: ComposerControls = {},
  { queryClient }: SendOptions = {},
): Promise<PromptOptions> {
  const agentWanted = controls.agent?.trim();
  const [{ config, providers }, agents] = await Promise.all([
    readConfigAndProviders(client, connection, queryClient),
    agentWanted ? null : queryClient ? readPromptAgents(queryClient, connection) : listPrimaryAgents(connection),
  ]);
  const model = controls.model ?? defaultModelRef(config, providers) ?? undefined;
  const variant = validVariantFor(providers.all, model, controls.variant);
  const options: PromptOptions = {};
  if (model) options.model = model;
  const effort = model ? codexReasoningEffort(model.modelID, variant) : undefined;
  if (effort) options.promptOverrides = { reasoning_effort: effort };
  else if (variant) options.requestVariant = variant;
  if (agentWanted) options.agent = agentWanted;
  else if (agents) {
    const remembered = rememberedAgentFor(connection.workspace.id, sessionId, agents);
    const agent = remembered ?? agents[0]?.name;
    if (agent) options.agent = agent;
  }
  return options;
}

export async function applySessionPermissions(client: OpencodeApiClient, sessionId: string, directory?: string | null): Promise<void> {
  unwrapSdkResult(
    await client.session.update({ sessionID: sessionId, directory: directory ?? undefined, permission: defaultSessionPermissions.map((rule) => ({ ...rule })) as never }),
  );
}

async function readAsDataUrl(file: Blob): Promise<string> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return `data:${file.type || 'application/octet-stream'};base64,${btoa(binary)}`;
}

export async function attachmentToFilePart(attachment: ComposerAttachment): Promise<FilePart> {
  let url: string;
  try {
    url = await readAsDataUrl(attachment.file);
  } catch {
    throw new Error(`Failed to read attachment: ${attachment.name}`);
  }
  return { type: 'file', url, filename: attachment.name, mime: attachment.mimeType || 'application/octet-stream' };
}

/** The parts with the given ids, in order (a part beyond the ids keeps none: OpenCode gives it one). */
function withIds<T extends object>(parts: T[], ids: readonly string[] | undefined): Array<T & { id?: string }> {
  return parts.map((part, index) => (ids?.[index] ? { ...part, id: ids[index] } : part));
}

/** Re-raises a failure with its own message, or its redacted JSON text. */
function asSendError(error: unknown): Error {
  return error instanceof Error && error.message ? error : new Error(errorMessageText(error));
}

/** Applies the permissions while the options resolve; both must succeed before the post. */
async function prepare(client: OpencodeApiClient, connection: WorkspaceConnection, sessionId: string, controls: ComposerControls, send: SendOptions) {
  const [options] = await Promise.all([
    resolvePromptOptions(client, connection, sessionId, controls, send),
    applySessionPermissions(client, sessionId, connection.directory),
  ]);
  return options;
}

async function postPrompt(
  client: OpencodeApiClient,
  connection: WorkspaceConnection,
  sessionId: string,
  options: PromptOptions,
  parts: Array<ReusablePart | FilePart | { type: 'text'; text: string; id?: string }>,
  post: { messageId?: string; onPost?: () => void } = {},
) {
  const parameters = {
    sessionID: sessionId,
    directory: connection.directory ?? undefined,
    ...(post.messageId ? { messageID: post.messageId } : {}),
    model: options.model,
    agent: options.agent,
    variant: options.requestVariant,
    system: questionToolInstruction,
    ...options.promptOverrides,
    parts,
  };
  post.onPost?.();
  return unwrapSdkResult(await client.session.promptAsync(parameters as never));
}

export async function submitComposerPrompt(
  connection: WorkspaceConnection,
  sessionId: string,
  input: ComposerInput,
  controls: ComposerControls = {},
  send: SendOptions = {},
): Promise<unknown> {
  const text = input.text?.trim() ?? '';
  const attachments = input.attachments ?? [];
  if (!text && attachments.length === 0) return null;
  const client = sendClientOf(connection);
  try {
    const slash = parseSlashCommand(text);
    if (slash && slash.command === 'compact') {
      if (attachments.length > 0) throw new Error('Compact command does not support attachments.');
      const options = await resolvePromptOptions(client, connection, sessionId, controls, send);
      if (!options.model) throw new Error('A model is required to compact this session.');
      if (typeof client.session.summarize !== 'function') throw new Error('Current OpenCode runtime does not support session compaction.');
      send.onPost?.();
      return unwrapSdkResult(
        await client.session.summarize({
          sessionID: sessionId,
          directory: connection.directory ?? undefined,
          providerID: options.model.providerID,
          modelID: options.model.modelID,
        }),
      );
    }
    if (slash) {
      const [options, parts] = await Promise.all([prepare(client, connection, sessionId, controls, send), Promise.all(attachments.map(attachmentToFilePart))]);
      const parameters = {
        sessionID: sessionId,
        directory: connection.directory ?? undefined,
        command: slash.command,
        arguments: slash.arguments,
        messageID: input.messageId,
        agent: options.agent,
        model: options.model ? formatModelRef(options.model) : undefined,
        parts: parts.length ? parts : undefined,
        variant: options.requestVariant,
        ...options.promptOverrides,
      };
      send.onPost?.();
      return unwrapSdkResult(await client.session.command(parameters as never));
    }
    const [options, files] = await Promise.all([prepare(client, connection, sessionId, controls, send), Promise.all(attachments.map(attachmentToFilePart))]);
    const parts = withIds([...(text ? [{ type: 'text' as const, text }] : []), ...files], input.partIds);
    return await postPrompt(client, connection, sessionId, options, parts, { messageId: input.messageId, onPost: send.onPost });
  } catch (error) {
    throw asSendError(error);
  }
}

export async function resendParts(
  connection: WorkspaceConnection,
  sessionId: string,
  parts: ReusablePart[],
  controls: ComposerControls = {},
  send: SendOptions = {},
): Promise<unknown> {
  if (!parts?.length) throw new Error('This message has no reusable content.');
  const client = sendClientOf(connection);
  try {
    const options = await prepare(client, connection, sessionId, controls, send);
    return await postPrompt(client, connection, sessionId, options, parts);
  } catch (error) {
    throw asSendError(error);
  }
}

export async function retryUserMessage(
  connection: WorkspaceConnection,
  sessionId: string,
  message: SessionMessage,
  controls: ComposerControls = {},
  send: SendOptions = {},
): Promise<unknown> {
  if (messageRole(message) !== 'user') throw new Error('Only user messages can be retried.');
  const parts = reusableParts(message);
  if (parts.length === 0 || !hasReusableContent(message)) throw new Error('This message has no reusable content.');
  return resendParts(connection, sessionId, parts, controls, send);
}

export async function regenerateAssistantReply(
  connection: WorkspaceConnection,
  sessionId: string,
  message: SessionMessage,
  messages: readonly SessionMessage[],
  controls: ComposerControls = {},
  send: SendOptions = {},
): Promise<unknown> {
  if (messageRole(message) !== 'assistant') throw new Error('Only assistant messages can be regenerated.');
  const id = message.info?.id;
  if (!id) throw new Error('Message identifier is missing.');
  const earlier = messagesBefore(messages, id);
  const prior = [...earlier].reverse().find((candidate) => messageRole(candidate) === 'user');
  if (!prior) throw new Error('No prior user message was found for this reply.');
  const parts = reusableParts(prior);
  if (parts.length === 0) throw new Error('The prior user message has no reusable content.');
  return resendParts(connection, sessionId, parts, controls, send);
}
