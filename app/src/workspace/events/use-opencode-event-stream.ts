// Keeps the selected workspace's OpenCode event stream open and folded into
// the cache and the store. One subscription per connection key; the active
// session and the callbacks are read when an event is folded.
import type { QueryClient } from '@tanstack/react-query';
import { useEffect, useRef } from 'react';
import { createOpencodeApiClient, type OpencodeAuth } from '@/clients/opencode/client';
import { tokenFingerprint } from '@/clients/queries/keys';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { isDesktopRuntime } from '@/core/bridge/runtime';
import { appActions } from '@/core/store/app-actions';
import { appStore } from '@/core/store/app-store';
import { reloadRequestFromToolPart } from '../reload/reload-detection';
import { runningSessionIds } from '../run-state';
import { createAppStreamSinks, streamPriorityRecords } from './app-stream-sinks';
import { startEventStream, type EventStreamCallbacks, type EventStreamDeps } from './event-stream-session';

export interface OpencodeEventStreamOptions extends EventStreamCallbacks {
  queryClient: QueryClient;
  workspaceConfig: WorkspaceConnection | null;
}

/** The subscription key: workspace id, address, directory and authentication (secrets only as fingerprints). */
export function eventStreamKey(connection: WorkspaceConnection | null): string {
  if (!connection) return 'none';
  const auth: OpencodeAuth | null = connection.auth;
  const mode = !auth ? '' : 'mode' in auth ? auth.mode : 'basic';
  const token = auth && 'token' in auth ? tokenFingerprint(auth.token) : '';
  const user = auth && 'username' in auth ? auth.username : '';
  const password = auth && 'password' in auth ? tokenFingerprint(auth.password) : '';
  return [connection.workspace.id, connection.baseUrl, connection.directory ?? '', mode, token, user, password].join('::');
}

/** Marks the engine for reload when an agent's tool call changed what OpenCode loads at start. */
function detectReload(part: unknown): void {
  const request = reloadRequestFromToolPart(part);
  if (request) appActions.markReloadRequired(request.reason, request.trigger);
}

function knownRunningSessions(): string[] {
  const state = appStore.state;
  const ids = Object.keys(state.sessionStatusById);
  const active = state.composer.activeRunSessionId;
  return active ? [...ids, active] : ids;
}

export function useOpencodeEventStream(options: OpencodeEventStreamOptions, overrides: Partial<EventStreamDeps> = {}): void {
  const latest = useRef(options);
  latest.current = options;
  const overridesRef = useRef(overrides);
  overridesRef.current = overrides;
  const key = eventStreamKey(options.workspaceConfig);

  useEffect(() => {
    const connection = latest.current.workspaceConfig;
    if (!connection) return;
    return startEventStream({
      connection,
      queryClient: latest.current.queryClient,
      client: createOpencodeApiClient(connection.baseUrl, connection.directory, connection.auth),
      callbacks: () => latest.current,
      sinks: createAppStreamSinks(detectReload),
      records: streamPriorityRecords,
      knownRunningSessions,
      shownRuns: () => runningSessionIds(appStore.state),
      recheckEngine: isDesktopRuntime() && connection.workspace.workspaceType !== 'remote',
      onSubscribed: (workspaceId) => console.info('[event-stream] subscribed', workspaceId),
      ...overridesRef.current,
    });
  }, [key]);
}
