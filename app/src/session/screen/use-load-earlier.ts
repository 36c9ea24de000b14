// Paging back through a session: each press asks for a page 120 messages
// larger. The larger page's cache entry starts with the messages already
// shown so the list does not blank while it loads; a failed load goes back to
// the previous size.
import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useRef, useState } from 'react';

import { messagesPageQueryKey } from '@/clients/queries/keys';
import { messagesQuery } from '@/clients/queries/options';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { defaultPageSize, pageStep } from './session-view';

interface LoadingMarker {
  previousLimit: number;
  sessionId: string;
}

export interface LoadEarlier {
  pageSize: number;
  loadingEarlier: boolean;
  loadEarlier(): Promise<void>;
}

/** Call `loadEarlier` only while earlier messages exist; a press during a load is ignored. */
export function useLoadEarlier(connection: WorkspaceConnection | null, sessionId: string | null): LoadEarlier {
  const queryClient = useQueryClient();
  const [pageSizes, setPageSizes] = useState<Record<string, number>>({});
  const [marker, setMarker] = useState<LoadingMarker | null>(null);
  const markerRef = useRef<LoadingMarker | null>(null);
  const pageSize = (sessionId && pageSizes[sessionId]) || defaultPageSize;

  const loadEarlier = useCallback(async () => {
    if (!connection || !sessionId || markerRef.current) return;
    const previousLimit = pageSize;
    const limit = previousLimit + pageStep;
    const key = messagesPageQueryKey(connection, sessionId, limit);
    const seeded = queryClient.getQueryData(key) === undefined;
    if (seeded) {
      const shown = queryClient.getQueryData(messagesPageQueryKey(connection, sessionId, previousLimit));
      if (shown !== undefined) queryClient.setQueryData(key, shown);
    }
    const mark = { previousLimit, sessionId };
    markerRef.current = mark;
    setMarker(mark);
    setPageSizes((sizes) => ({ ...sizes, [sessionId]: limit }));
    try {
      await queryClient.fetchQuery(messagesQuery(connection, sessionId, limit));
    } catch {
      setPageSizes((sizes) => ({ ...sizes, [sessionId]: previousLimit }));
      // A stand-in entry must not pass for a loaded page on the next attempt.
      if (seeded) queryClient.removeQueries({ queryKey: key, exact: true });
    } finally {
      if (markerRef.current === mark) markerRef.current = null;
      setMarker((current) => (current?.sessionId === sessionId ? null : current));
    }
  }, [connection, sessionId, pageSize, queryClient]);

  return { pageSize, loadingEarlier: marker !== null && marker.sessionId === sessionId, loadEarlier };
}
