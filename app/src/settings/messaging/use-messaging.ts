// The messaging overview of the selected workspace and the one runner every
// button goes through: a busy key, the call, a fresh overview, a toast on failure.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useState } from 'react';
import { toast } from 'sonner';

import { routerStatusQuery, type MessagingOverview } from '@/clients/queries/options';
import type { ServerScope } from '@/clients/server/scope';
import { errorMessageText, stringifyRedacted } from '@/lib/redact';
import { useWorkbench } from '@/workspace/workbench/workbench-context';

export function useMessaging() {
  const { workspaceConfig: connection, serverInfo } = useWorkbench();
  const queryClient = useQueryClient();
  const overview = useQuery(routerStatusQuery(connection, serverInfo));
  const data = (overview.data ?? null) as MessagingOverview | null;
  const [busy, setBusy] = useState<string | null>(null);
  const scope = data?.scope ?? null;
  const run = useCallback(
    async <T>(key: string, work: (scope: ServerScope) => Promise<T>): Promise<{ value: T } | null> => {
      if (!scope) {
        toast.error('此工作区无法使用 Corvina 消息功能。');
        return null;
      }
      setBusy(key);
      try {
        const answer = await work(scope);
        await queryClient.invalidateQueries({ queryKey: ['desktop', 'tarnwell-router'] });
        return { value: answer };
      } catch (error) {
        toast.error(errorMessageText(error) || stringifyRedacted(error) || 'Request failed');
        return null;
      } finally {
        setBusy(null);
      }
    },
    [scope, queryClient],
  );
  const directoryHint = connection?.directory?.trim() || connection?.workspace.path?.trim() || '';
  return { connection, overview, data, scope, busy, run, directoryHint };
}

export type Messaging = ReturnType<typeof useMessaging>;
