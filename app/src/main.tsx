import { QueryClientProvider } from '@tanstack/react-query';
import { RouterProvider } from '@tanstack/react-router';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { Toaster } from 'sonner';

import { installDeepLinkBridge } from './core/bridge/deep-links';
import { createDesktopPlatform } from './core/bridge/desktop-platform';
import { ExternalLinkConfirmProvider } from './core/bridge/external-link-confirm-provider';
import { FontZoomController } from './core/bridge/font-zoom-controller';
import { isDesktopRuntime } from './core/bridge/runtime';
import { applyStoredTheme } from './core/bridge/theme';
import { TitlebarController } from './core/bridge/titlebar-controller';
import { appQueryClient } from './core/routes/query-client';
import { createAppRouter } from './core/routes/router';
import { DesktopAuthGate } from './core/sign-in/desktop-auth-gate';
import { TooltipProvider } from './ui/tooltip';
import './styles.css';

applyStoredTheme();
document.documentElement.lang = 'zh-CN';
installDeepLinkBridge();
const desktopPlatform = createDesktopPlatform();
const router = createAppRouter({ platform: desktopPlatform, queryClient: appQueryClient, runtime: { isDesktop: isDesktopRuntime() } });

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={appQueryClient}>
      <ExternalLinkConfirmProvider platform={desktopPlatform}>
        <TooltipProvider delayDuration={0}>
          <TitlebarController />
          <FontZoomController />
          <Toaster richColors position="top-right" />
          <DesktopAuthGate>
            <RouterProvider router={router} />
          </DesktopAuthGate>
        </TooltipProvider>
      </ExternalLinkConfirmProvider>
    </QueryClientProvider>
  </StrictMode>,
);
