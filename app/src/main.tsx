import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { Toaster } from 'sonner';

import { installDeepLinkBridge } from './core/bridge/deep-links';
import { createDesktopPlatform } from './core/bridge/desktop-platform';
import { ExternalLinkConfirmProvider } from './core/bridge/external-link-confirm-provider';
import { FontZoomController } from './core/bridge/font-zoom-controller';
import { applyStoredTheme } from './core/bridge/theme';
import { useAppliedTheme } from './core/bridge/use-applied-theme';
import { TitlebarController } from './core/bridge/titlebar-controller';
import { deferredComponent } from './core/routes/deferred-component';
import { prefetchWorkbenchData } from './core/routes/early-workbench-data';
import { appQueryClient } from './core/routes/query-client';
import { WorkbenchSkeleton } from './core/shell/workbench-skeleton';
import { resolveDesktopAuthConfig } from './core/sign-in/auth-config';
import { startEarlyAuthCheck } from './core/sign-in/auth-operations';
import { readDesktopAuthToken } from './core/sign-in/auth-storage';
import { DesktopAuthGate } from './core/sign-in/desktop-auth-gate';
import { markStartup } from './core/startup/startup-marks';
import './styles.css';

markStartup('entry');
applyStoredTheme();
document.documentElement.lang = 'zh-CN';
installDeepLinkBridge();
const desktopPlatform = createDesktopPlatform();
// The entry holds the sign-in, the workbench's frame and what every screen
// needs; the workbench's code is its own chunk. WebKit parses a fetched
// module on this thread, so the chunks are asked for once the first frame is
// painted: a start shows the sign-in screen or, with a stored session, the
// workbench's frame without waiting for them. The session check and the
// workbench's first data are sent at once.
const appRoutes = deferredComponent(() => import('./core/routes/app-routes'), WorkbenchSkeleton);
const AppRoutes = appRoutes.Component;
// A configuration that cannot be read is reported by the gate; no early check then.
const authServiceBaseUrl = () => {
  try {
    return resolveDesktopAuthConfig().authServiceBaseUrl;
  } catch {
    return '';
  }
};
const storedSession = readDesktopAuthToken() !== undefined;
if (storedSession) {
  const session = startEarlyAuthCheck(authServiceBaseUrl());
  if (session) prefetchWorkbenchData(appQueryClient, session);
}
const afterFirstPaint = (work: () => void) => requestAnimationFrame(() => setTimeout(work, 0));
afterFirstPaint(() => {
  void appRoutes.preload();
  // The screen the workbench opens on, which the router would fetch only once it has its own code.
  if (storedSession) void import('./core/routes/screens/session-index-screen');
});

// Notices follow the theme the page shows (chosen, or followed from the
// system), and sit at the bottom right, clear of the header's buttons.
function ThemedToaster() {
  return <Toaster richColors position="bottom-right" theme={useAppliedTheme()} />;
}

const root = createRoot(document.getElementById('root')!);
const render = () =>
  root.render(
    <StrictMode>
      <QueryClientProvider client={appQueryClient}>
        <ExternalLinkConfirmProvider platform={desktopPlatform}>
          <TitlebarController />
          <FontZoomController />
          <ThemedToaster />
          <DesktopAuthGate checkingStoredSession={<WorkbenchSkeleton />}>
            <AppRoutes platform={desktopPlatform} />
          </DesktopAuthGate>
        </ExternalLinkConfirmProvider>
      </QueryClientProvider>
    </StrictMode>,
  );
// With a stored session the workbench's frame is drawn before this script
// ends, so the paint the chunks wait for shows it; the sign-in screen renders
// as usual, in the task after this one.
if (storedSession) flushSync(render);
else render();
