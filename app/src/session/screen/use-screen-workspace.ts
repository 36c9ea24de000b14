// The workspace the session screen works in. A session of another workspace
// than the connected one (shown the moment it is picked, while its workspace
// is still being activated) gets no connection at all, so nothing of the
// connected workspace (its messages, model, badges or the send path) is used
// for it; an activation under way also holds the composer back. A session of
// another workspace that no switch is heading for (its thread made late for a
// workspace the user left, say) is stray: the page leaves it for the
// connected workspace, whose engine is the one that runs.
import { useStore } from '@tanstack/react-store';
import { useMemo } from 'react';

import type { OpencodeSession } from '@/clients/opencode/sessions';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { appStore } from '@/core/store/app-store';
import { sessionWorkspaceId } from '@/workspace/workbench/session-owner';
import type { Workbench } from '@/workspace/workbench/workbench-types';

export interface ScreenWorkspace {
  /** The connection to use for the shown session, or null while it belongs to a workspace not yet connected. */
  connection: WorkspaceConnection | null;
  /** The workspace the shown session belongs to: its list's, else the connected one. */
  workspaceId: string | null;
  /** The shown session's record, from whichever workspace lists it. */
  session: OpencodeSession | null;
  /** The shown session belongs to another workspace than the connected one. */
  elsewhere: boolean;
  /** A workspace switch is under way: the composer waits for it. */
  switching: boolean;
  /** The shown session's workspace is not the connected one and its connection failed: why, else null. */
  unreachable: string | null;
  /** The shown session belongs to another workspace than the connected one, and no switch runs or waits to go there. */
  stray: boolean;
}

type ScreenInputs = Pick<Workbench, 'workspaceConfig' | 'workspaceSessionsById' | 'activatingWorkspaceId'> &
  Partial<Pick<Workbench, 'sessionWorkspaceHints' | 'workspaceConnectionStateById'>> & {
    /** Where a running switch is heading (the last pick waiting, else the workspace being activated). */
    switchTarget?: string | null;
    /** The workspace the page has selected (it moves before the connection does). */
    selectedWorkspaceId?: string | null;
  };

export function screenWorkspace(workbench: ScreenInputs, sessionId: string | null): ScreenWorkspace {
  const connected = workbench.workspaceConfig;
  const connectedId = connected?.workspace.id ?? null;
  // The lists tell, else what was noted when the session was opened from one.
  const owner = sessionWorkspaceId(workbench.workspaceSessionsById, connectedId, sessionId) ?? (sessionId ? (workbench.sessionWorkspaceHints?.[sessionId] ?? null) : null);
  const elsewhere = owner !== null && owner !== connectedId;
  const session = sessionId && owner ? (workbench.workspaceSessionsById[owner]?.find((item) => item.id === sessionId) ?? null) : null;
  // A worker that failed (stopped, unreachable) is not being switched to: say so instead of waiting.
  const state = elsewhere && owner !== workbench.activatingWorkspaceId ? workbench.workspaceConnectionStateById?.[owner] : undefined;
  const unreachable = state?.status === 'error' ? state.message?.trim() || '连接失败' : null;
  return {
    connection: elsewhere ? null : connected,
    workspaceId: owner ?? connectedId,
    session,
    elsewhere,
    switching: (elsewhere && !unreachable) || Boolean(workbench.activatingWorkspaceId?.trim()),
    unreachable,
    stray:
      elsewhere &&
      !unreachable &&
      connectedId !== null &&
      workbench.selectedWorkspaceId !== undefined &&
      owner !== workbench.selectedWorkspaceId &&
      !workbench.activatingWorkspaceId?.trim() &&
      !workbench.switchTarget,
  };
}

/**
 * The session the screen shows, given the one its route has drawn and the one
 * the address asks for now. The router draws a new page as a transition that
 * every key typed meanwhile puts off (for seconds on a busy machine), and the
 * page drawn last, with its composer, would take what is typed for the page
 * clicked. A session of another workspace than the drawn page's (a click
 * across workspaces) shows the moment it is asked for: its page only waits
 * for its workspace, and its composer keeps what is typed under that
 * workspace. A session of the same workspace waits for its route, whose
 * timeline is the heavy part of the page.
 */
export function shownSessionId(workbench: ScreenInputs, drawn: string | null, asked: string | null | undefined): string | null {
  if (!asked || asked === drawn) return drawn;
  const target = screenWorkspace(workbench, asked);
  if (target.elsewhere) return asked;
  return target.workspaceId !== screenWorkspace(workbench, drawn).workspaceId ? asked : drawn;
}

export function useShownSessionId(workbench: Workbench, drawn: string | null): string | null {
  const { workspaceConfig, workspaceSessionsById, activatingWorkspaceId, sessionWorkspaceHints, routeSessionId } = workbench;
  return useMemo(
    () => shownSessionId({ workspaceConfig, workspaceSessionsById, activatingWorkspaceId, sessionWorkspaceHints }, drawn, routeSessionId),
    [workspaceConfig, workspaceSessionsById, activatingWorkspaceId, sessionWorkspaceHints, routeSessionId, drawn],
  );
}

export function useScreenWorkspace(workbench: Workbench, sessionId: string | null): ScreenWorkspace {
  const { workspaceConfig, workspaceSessionsById, activatingWorkspaceId, sessionWorkspaceHints, workspaceConnectionStateById } = workbench;
  // read at each render: the activation's own record, set the moment a switch is asked for
  const switchTarget = workbench.switchTarget?.() ?? null;
  const selectedWorkspaceId = useStore(appStore, (state) => state.selectedWorkspaceId);
  return useMemo(
    () =>
      screenWorkspace({ workspaceConfig, workspaceSessionsById, activatingWorkspaceId, sessionWorkspaceHints, workspaceConnectionStateById, switchTarget, selectedWorkspaceId }, sessionId),
    [workspaceConfig, workspaceSessionsById, activatingWorkspaceId, sessionWorkspaceHints, workspaceConnectionStateById, switchTarget, selectedWorkspaceId, sessionId],
  );
}
