// The session screen's template sessions: the workspace's blueprint, the
// busy flag, the panel's actions, and the one automatic preparation per
// workspace and address while the screen shows no session.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useNavigate } from '@tanstack/react-router';
import { useEffect, useMemo, useRef, useState } from 'react';
import { toast } from 'sonner';

import type { TarnwellServerInfo } from '@/clients/native/types';
import { queryKeys, serverWorkspaceConfigQuery } from '@/clients/queries/options';
import { serverWorkspaceConfigQueryKey, sessionsQueryKey } from '@/clients/queries/keys';
import { resolveServerScope } from '@/clients/server/scope';
import { scopeMaterializeBlueprintSessions } from '@/clients/server/scope-actions';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { appActions } from '@/core/store';
import { materializedTemplateSessionMap, readWorkspaceBlueprint, type WorkspaceBlueprint } from './blueprint';
import { createTemplateActions, type MaterializeAnswer } from './template-actions';

interface Options {
  connection: WorkspaceConnection | null;
  serverInfo: TarnwellServerInfo | null;
  sessionId: string | null;
  /** Keys of the workspaces (id and address) already prepared automatically by this screen. */
  prepared: Set<string>;
  createSession: () => Promise<string | null>;
}

const needsFirstLoad = (blueprint: WorkspaceBlueprint | null) =>
  Boolean(blueprint?.sessions?.some((session) => session.openOnFirstLoad)) && !blueprint?.materialized?.sessions?.hydratedAt;

export function useWorkspaceTemplates({ connection, serverInfo, sessionId, prepared, createSession }: Options) {
  const queryClient = useQueryClient();
  const navigate = useNavigate();
  const config = useQuery(serverWorkspaceConfigQuery(connection, serverInfo));
  const blueprint = useMemo(() => readWorkspaceBlueprint(config.data), [config.data]);
  const materialized = useMemo(() => materializedTemplateSessionMap(blueprint), [blueprint]);
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const latest = useRef({ connection, serverInfo, blueprint, createSession });
  latest.current = { connection, serverInfo, blueprint, createSession };

  const actions = useMemo(() => {
    const openSession = (id: string) => void navigate({ to: '/session/$sessionId', params: { sessionId: id } });
    return {
      openSession,
      ...createTemplateActions({
        hasConnection: () => Boolean(latest.current.connection),
        blueprint: () => latest.current.blueprint,
        materializeOnServer: async () => {
          const scope = await resolveServerScope(latest.current.connection, latest.current.serverInfo);
          return scope ? ((await scopeMaterializeBlueprintSessions(scope)) as MaterializeAnswer | null) ?? {} : null;
        },
        invalidateAfterMaterialize: async () => {
          const { connection: c, serverInfo: s } = latest.current;
          await Promise.all([
            queryClient.invalidateQueries({ queryKey: serverWorkspaceConfigQueryKey(c, s) }),
            queryClient.invalidateQueries({ queryKey: sessionsQueryKey(c) }),
            queryClient.invalidateQueries({ queryKey: queryKeys.messagesPrefix }),
          ]);
        },
        openSession,
        createSession: () => latest.current.createSession(),
        setComposerPrompt: (text) => {
          appActions.setComposerMode('prompt');
          appActions.setComposerText(text);
        },
        isBusy: () => busyRef.current,
        setBusy: (value) => {
          busyRef.current = value;
          setBusy(value);
        },
        toast: { success: (t) => toast.success(t), error: (t) => toast.error(t), message: (t) => toast(t) },
      }),
    };
  }, [navigate, queryClient]);

  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const key = connection ? `${connection.workspace.id}\u0000${connection.baseUrl}` : null;
  useEffect(() => {
    if (sessionId || !key || !needsFirstLoad(blueprint) || prepared.has(key)) return;
    prepared.add(key);
    void actions.materialize({ quiet: true, navigate: false }).then((opened) => {
      if (opened && mounted.current) actions.openSession(opened);
    });
  }, [sessionId, key, blueprint, actions, prepared]);

  return { blueprint, busy, materialized, ...actions };
}
