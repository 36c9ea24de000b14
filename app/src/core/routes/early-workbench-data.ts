// A start with a stored session asks the native side for what the workbench's
// first screen loads (the workspace list, the engine's and the server's state,
// the build and the updater's environment) while the session is checked and
// the workbench's code arrives; the root route's loader then finds them
// instead of asking one after another, and the shell's first render has them
// instead of drawing itself again as each comes in. A session the check does
// not confirm takes the account's own state out again.
import type { QueryClient } from '@tanstack/react-query';

import { buildInfoQuery, engineInfoQuery, serverInfoQuery, updaterEnvironmentQuery, workspacesQuery } from '@/clients/queries/native-options';
import { isDesktopRuntime } from '../bridge/runtime';

export function prefetchWorkbenchData(queryClient: QueryClient, session: Promise<{ authenticated: boolean }>): void {
  if (!isDesktopRuntime()) return;
  void queryClient.prefetchQuery(workspacesQuery());
  void queryClient.prefetchQuery(engineInfoQuery());
  void queryClient.prefetchQuery(serverInfoQuery());
  // The same for every account: kept whatever the check answers.
  void queryClient.prefetchQuery(buildInfoQuery());
  void queryClient.prefetchQuery(updaterEnvironmentQuery());
  const drop = () => {
    for (const { queryKey } of [workspacesQuery(), engineInfoQuery(), serverInfoQuery()]) queryClient.removeQueries({ queryKey, exact: true });
  };
  session.then((answer) => {
    if (!answer.authenticated) drop();
  }, drop);
}
