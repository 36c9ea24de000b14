// Session, reply and list actions on a workspace's OpenCode server.
import { createOpencodeApiClient, unwrapSdkResult, type OpencodeApiClient } from '../opencode/client';
import type { WorkspaceConnection } from '../workspace-connection';

export const clientOf = (connection: WorkspaceConnection): OpencodeApiClient =>
  createOpencodeApiClient(connection.baseUrl, connection.directory, connection.auth);
const dir = (connection: WorkspaceConnection) => connection.directory ?? undefined;

export async function createOpencodeSession(connection: WorkspaceConnection) {
  return unwrapSdkResult(await clientOf(connection).session.create({ directory: dir(connection) }));
}

export async function renameOpencodeSession(connection: WorkspaceConnection, sessionId: string, title: string) {
  return unwrapSdkResult(await clientOf(connection).session.update({ sessionID: sessionId, directory: dir(connection), title }));
}

export async function deleteOpencodeSession(connection: WorkspaceConnection, sessionId: string) {
  return unwrapSdkResult(await clientOf(connection).session.delete({ sessionID: sessionId, directory: dir(connection) }));
}

export async function abortOpencodeSession(connection: WorkspaceConnection, sessionId: string) {
  return unwrapSdkResult(await clientOf(connection).session.abort({ sessionID: sessionId, directory: dir(connection) }));
}

export type PermissionReply = 'once' | 'always' | 'reject';

export async function replyPermission(connection: WorkspaceConnection, requestId: string, reply: PermissionReply) {
  return unwrapSdkResult(await clientOf(connection).permission.reply({ requestID: requestId, directory: dir(connection), reply }));
}

export async function replyQuestion(connection: WorkspaceConnection, requestId: string, answers: string[][]) {
  return unwrapSdkResult(await clientOf(connection).question.reply({ requestID: requestId, directory: dir(connection), answers }));
}

export async function rejectQuestion(connection: WorkspaceConnection, requestId: string) {
  return unwrapSdkResult(await clientOf(connection).question.reject({ requestID: requestId, directory: dir(connection) }));
}

export interface ComposerCommand {
  id: string;
  name: string;
  description?: string;
  source?: string;
  template?: string;
}

export const builtinCompactCommand: ComposerCommand = Object.freeze({
  id: 'builtin:compact',
  name: 'compact',
  description: 'Summarize the current session to reduce context size.',
  source: 'command',
});

/** The workspace's commands (compact first unless OpenCode lists it); fails when OpenCode does. */
export async function fetchComposerCommands(connection: WorkspaceConnection): Promise<ComposerCommand[]> {
  const answer = unwrapSdkResult(await clientOf(connection).command.list({ directory: dir(connection) }));
  const commands = (Array.isArray(answer) ? answer : []).map((entry: Record<string, unknown>) => {
    const name = String(entry.name ?? '');
    const command: ComposerCommand = { id: `cmd:${name}`, name };
    if (typeof entry.description === 'string') command.description = entry.description;
    if (entry.source !== undefined) command.source = entry.source as string;
    if (typeof entry.template === 'string') command.template = entry.template;
    return command;
  });
  return commands.some((command) => command.name === 'compact') ? commands : [builtinCompactCommand, ...commands];
}

export async function listComposerCommands(connection: WorkspaceConnection): Promise<ComposerCommand[]> {
  try {
    return await fetchComposerCommands(connection);
  } catch {
    return [builtinCompactCommand];
  }
}

export interface AgentInfo {
  name: string;
  mode?: string;
  [key: string]: unknown;
}

/** The agents a prompt may name (primary or all); fails when OpenCode does. */
export async function fetchPrimaryAgents(connection: WorkspaceConnection, client: OpencodeApiClient = clientOf(connection)): Promise<AgentInfo[]> {
  const answer = unwrapSdkResult(await client.app.agents({ directory: dir(connection) })) as unknown;
  return (Array.isArray(answer) ? (answer as AgentInfo[]) : []).filter((agent) => agent?.mode === 'primary' || agent?.mode === 'all');
}

export async function listPrimaryAgents(connection: WorkspaceConnection): Promise<AgentInfo[]> {
  try {
    return await fetchPrimaryAgents(connection);
  } catch {
    return [];
  }
}

export async function searchWorkspaceFiles(connection: WorkspaceConnection, text: string): Promise<string[]> {
  const query = text?.trim() ?? '';
  if (!query) return [];
  try {
    const answer = unwrapSdkResult(await clientOf(connection).find.files({ query, dirs: 'true', limit: 50, directory: dir(connection) }));
    return Array.isArray(answer) ? (answer as string[]) : [];
  } catch {
    return [];
  }
}
