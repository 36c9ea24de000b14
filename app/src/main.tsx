import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { Toaster } from 'sonner';

import { installDeepLinkBridge } from './core/bridge/deep-links';
import { createDesktopPlatform } from './core/bridge/desktop-platform';
import { ExternalLinkConfirmProvider } from './core/bridge/external-link-confirm-provider';
import { FontZoomController } from './core/bridge/font-zoom-controller';
import { applyTextFontStack } from './core/bridge/text-fonts';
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
applyTextFontStack();
document.documentElement.lang = 'zh-CN';
installDeepLinkBridge();
const desktopPlatform = createDesktopPlatform();
// The entry holds the sign-in, the workbench's frame and what every screen
// needs; the workbench's code is its own chunk. A start with a stored session
// asks for it at once, beside the session check and the workbench's first
// data, and draws the workbench from the remembered account while the check
// runs. Without one, the sign-in screen needs none of it: WebKit parses a
// fetched module on this thread, so the chunk is asked for once the sign-in
// screen is painted.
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
  void appRoutes.preload();
  // The screen the workbench opens on, which the router would fetch only once it has its own code.
  void import('./core/routes/screens/session-index-screen');
} else {
  requestAnimationFrame(() => setTimeout(() => void appRoutes.preload(), 0));
}

// Notices follow the theme the page shows (chosen, or followed from the
// system), and sit at the bottom right, clear of the header's buttons. An
// open modal dialog turns pointer events off on the page's body: a notice's
// own button takes them still, so it works over the dialog, while the rest of
// the notice lets presses through to the dialog.
const toastOptions = { classNames: { actionButton: 'pointer-events-auto' } };

function ThemedToaster() {
  return <Toaster richColors position="bottom-right" theme={useAppliedTheme()} toastOptions={toastOptions} />;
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
// The first screen is drawn before this script ends, so the first paint
// shows it (and, without a stored session, the paint the chunk waits for).
flushSync(render);
