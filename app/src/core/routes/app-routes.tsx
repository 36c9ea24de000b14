// The signed-in application: the router with its shell and screens. Loaded
// apart from the entry, which holds only what the sign-in needs, so the
// window's first frame does not wait for the workbench's code.
import { RouterProvider } from '@tanstack/react-router';

import { TooltipProvider } from '@/ui/tooltip';
import type { PlatformBridge } from '../bridge/platform-context';
import { isDesktopRuntime } from '../bridge/runtime';
import { markStartup } from '../startup/startup-marks';
import { appQueryClient } from './query-client';
import { createAppRouter } from './router';

markStartup('workbench-code');

let router: ReturnType<typeof createAppRouter> | null = null;

/** One router for the page's life: a sign-out and a new sign-in keep it. */
function appRouter(platform: PlatformBridge) {
  if (!router) {
    router = createAppRouter({ platform, queryClient: appQueryClient, runtime: { isDesktop: isDesktopRuntime() } });
    markStartup('router');
  }
  return router;
}

/**
 * Resolves the router's first load (its loaders and the first screen's code)
 * before the router is drawn; drawn afterwards at the same address, it shows
 * that screen at once and does not load again.
 */
export async function loadFirstScreen(platform: PlatformBridge): Promise<void> {
  await appRouter(platform).load();
}

export default function AppRoutes({ platform }: { platform: PlatformBridge }) {
  const router = appRouter(platform);
  return (
    <TooltipProvider delayDuration={0}>
      <RouterProvider router={router} />
    </TooltipProvider>
  );
}
