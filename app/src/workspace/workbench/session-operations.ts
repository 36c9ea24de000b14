// Session and request operations on the selected workspace's connection. Each
// shows a failure as a toast and swallows it, except creating a session,
// whose caller decides.
import { toast } from 'sonner';
import { clearSessionDraft } from '@/clients/drafts/drafts';
import { createOpencodeSession, abortOpencodeSession, deleteOpencodeSession, rejectQuestion, renameOpencodeSession, replyPermission, replyQuestion, type PermissionReply } from '@/clients/prompts/session-actions';
import { createTaggedSession } from '@/clients/prompts/delivery';
import { engineInfoQuery, workspacesQuery } from '@/clients/queries/options';
import { resolveWorkspaceConnection, type WorkspaceConnection } from '@/clients/workspace-connection';
import { appActions } from '@/core/store/app-actions';
import { forgetSessionAgent } from '@/lib/agent-memory';
import { forgetLastSessionId } from './last-session';
import { invalidateKinds } from './refresh';
import type { CreateSessionOptions } from './workbench-types';
import { failureText, type WorkbenchEnv } from './workbench-env';

export function createSessionOperations(env: WorkbenchEnv) {
  const qc = env.queryClient;
  const invalidate = (...kinds: string[]) => invalidateKinds(qc, ...kinds);

  /** Runs work on the selected connection with the interruption flag up; failures become toasts. */
  async function onConnection(work: (connection: WorkspaceConnection) => Promise<void>): Promise<void> {
    const connection = env.connection();
    if (!connection) return;
    env.setInterruptionBusy(true);
    try {
      await work(connection);
    } catch (error) {
      toast.error(failureText(error));
    } finally {
      env.setInterruptionBusy(false);
    }
  }

  const id = (value: string) => value?.trim() ?? '';

  return {
    async createWorkspaceSession(options: CreateSessionOptions = {}): Promise<string | null> {
      let connection = options.connection ?? env.connection();
      if (options.workspaceId && !options.connection) {
        const list = await qc.fetchQuery(workspacesQuery()).catch(() => env.list());
        const engine = env.isDesktop ? await qc.fetchQuery(engineInfoQuery()).catch(() => env.engine()) : null;
        connection = resolveWorkspaceConnection(list, engine, options.workspaceId);
      }
      if (!connection) return null;
      const id = options.creationKey
        ? await createTaggedSession(connection, options.creationKey)
        : ((await createOpencodeSession(connection)) as { id: string }).id;
      // the screen knows whose it is before the workspace's list has it
      env.noteSessionWorkspace?.(id, connection.workspace.id);
      void invalidate('sessions');
      if (options.navigate !== false) await env.navigate({ to: '/session/$sessionId', sessionId: id });
      return id;
    },

    abortWorkspaceSession: (sessionId: string) =>
      id(sessionId)
        ? onConnection(async (connection) => {
            await abortOpencodeSession(connection, id(sessionId));
            appActions.setActiveRunSessionId(null);
            await invalidate('sessions', 'messages');
          })
        : Promise.resolve(),

    renameWorkspaceSession: (sessionId: string, title: string) =>
      id(sessionId) && title?.trim()
        ? onConnection(async (connection) => {
            await renameOpencodeSession(connection, id(sessionId), title.trim());
            await invalidate('sessions');
          })
        : Promise.resolve(),

    // Local traces of the session (draft, remembered agent, last-session entry)
    // go only once the server has deleted it: a failed delete keeps them.
    deleteWorkspaceSession: (sessionId: string) =>
      id(sessionId)
        ? onConnection(async (connection) => {
            const session = id(sessionId);
            const workspaceId = connection.workspace.id;
            await deleteOpencodeSession(connection, session);
            clearSessionDraft(workspaceId, session);
            forgetSessionAgent(workspaceId, session);
            forgetLastSessionId(workspaceId, session);
            if (env.routeSessionId() === session) await env.navigate({ to: '/session' });
            await invalidate('sessions', 'messages');
          })
        : Promise.resolve(),

    respondPermission: (requestId: string, reply: PermissionReply) =>
      onConnection(async (connection) => {
        await replyPermission(connection, requestId, reply);
        await invalidate('permissions');
      }),

    respondQuestion: (requestId: string, answers: string[][]) =>
      onConnection(async (connection) => {
        await replyQuestion(connection, requestId, answers);
        await invalidate('questions');
      }),

    rejectPendingQuestion: (requestId: string) =>
      onConnection(async (connection) => {
        await rejectQuestion(connection, requestId);
        await invalidate('questions');
      }),
  };
}
