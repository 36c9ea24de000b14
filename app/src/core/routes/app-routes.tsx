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
export default function AppRoutes({ platform }: { platform: PlatformBridge }) {
  if (!router) {
    router = createAppRouter({ platform, queryClient: appQueryClient, runtime: { isDesktop: isDesktopRuntime() } });
    markStartup('router');
  }
  return (
    <TooltipProvider delayDuration={0}>
      <RouterProvider router={router} />
    </TooltipProvider>
  );
}
