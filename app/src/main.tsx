import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { Toaster } from 'sonner';

import { installDeepLinkBridge } from './core/bridge/deep-links';
import { createDesktopPlatform } from './core/bridge/desktop-platform';
import { ExternalLinkConfirmProvider } from './core/bridge/external-link-confirm-provider';
import { FontZoomController } from './core/bridge/font-zoom-controller';
import { applyStoredTheme } from './core/bridge/theme';
import { TitlebarController } from './core/bridge/titlebar-controller';
import { deferredComponent } from './core/routes/deferred-component';
import { prefetchWorkbenchData } from './core/routes/early-workbench-data';
import { appQueryClient } from './core/routes/query-client';
import { AuthBootScreen } from './core/sign-in/auth-boot-screen';
import { resolveDesktopAuthConfig } from './core/sign-in/auth-config';
import { startEarlyAuthCheck } from './core/sign-in/auth-operations';
import { readDesktopAuthToken } from './core/sign-in/auth-storage';
import { DesktopAuthGate } from './core/sign-in/desktop-auth-gate';
import './styles.css';

applyStoredTheme();
document.documentElement.lang = 'zh-CN';
installDeepLinkBridge();
const desktopPlatform = createDesktopPlatform();
// The entry holds the sign-in and what every screen needs; the workbench's
// code is its own chunk, fetched once the first frame is up (or at once when
// the gate asks for it first). A start with a stored session will most likely
// show the workbench: its code and its first screen's are fetched at once,
// while the gate checks the session.
const appRoutes = deferredComponent(() => import('./core/routes/app-routes'), AuthBootScreen);
const AppRoutes = appRoutes.Component;
// A configuration that cannot be read is reported by the gate; no early check then.
const authServiceBaseUrl = () => {
  try {
    return resolveDesktopAuthConfig().authServiceBaseUrl;
  } catch {
    return '';
  }
};
if (readDesktopAuthToken()) {
  const session = startEarlyAuthCheck(authServiceBaseUrl());
  if (session) prefetchWorkbenchData(appQueryClient, session);
  void appRoutes.preload();
  // The screen the workbench opens on, which the router would fetch only once it has its own code.
  void import('./core/routes/screens/session-index-screen');
} else requestAnimationFrame(() => setTimeout(() => void appRoutes.preload(), 0));

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={appQueryClient}>
      <ExternalLinkConfirmProvider platform={desktopPlatform}>
        <TitlebarController />
        <FontZoomController />
        <Toaster richColors position="top-right" />
        <DesktopAuthGate>
          <AppRoutes platform={desktopPlatform} />
        </DesktopAuthGate>
      </ExternalLinkConfirmProvider>
    </QueryClientProvider>
  </StrictMode>,
);
