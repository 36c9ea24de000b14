import type { QueryClient } from '@tanstack/react-query';

import type { PlatformBridge } from '../bridge/platform-context';

export interface AppRouterContext {
  queryClient: QueryClient;
  platform: PlatformBridge;
  runtime: { isDesktop: boolean };
}
