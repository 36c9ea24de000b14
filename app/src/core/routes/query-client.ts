import { notifyManager, QueryClient } from '@tanstack/react-query';

// Cache changes reach their observers in a microtask rather than a later task:
// a stream delta folded inside an animation frame then renders before that
// frame paints instead of one frame later. Changes made in one task still
// notify together.
notifyManager.setScheduler((callback) => queueMicrotask(callback));

export function createAppQueryClient(): QueryClient {
  return new QueryClient({ defaultOptions: { queries: { refetchOnWindowFocus: false, retry: 1 } } });
}

export const appQueryClient = createAppQueryClient();
