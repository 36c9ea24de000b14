import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode, useEffect, useState, type ComponentType } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';

import { installDeepLinkBridge } from './core/bridge/deep-links';
import { createDesktopPlatform } from './core/bridge/desktop-platform';
import { ExternalLinkConfirmProvider } from './core/bridge/external-link-confirm-provider';
import { FontZoomController } from './core/bridge/font-zoom-controller';
import { applyTextFontStack } from './core/bridge/text-fonts';
import { applyStoredTheme } from './core/bridge/theme';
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
const storedSession = readDesktopAuthToken() !== undefined;
// With a stored session the frame stays until the router has also loaded the
// first screen (its data and code), so the shell is drawn in one render
// rather than after a render of the router's own frame. A first load that
// fails is left to the router, which loads again once it is drawn.
const appRoutes = deferredComponent(
  () =>
    import('./core/routes/app-routes').then(async (module) => {
      if (storedSession) {
        await module.loadFirstScreen(desktopPlatform).catch((error: unknown) => console.error('The first screen could not be loaded:', error));
      }
      return module;
    }),
  WorkbenchSkeleton,
);
const AppRoutes = appRoutes.Component;
// A configuration that cannot be read is reported by the gate; no early check then.
const authServiceBaseUrl = () => {
  try {
    return resolveDesktopAuthConfig().authServiceBaseUrl;
  } catch {
    return '';
  }
};
// Work the first screen does not show waits until that screen is on the
// display: the page has loaded (or two seconds went by) and drawn two frames
// since, so parsing what it fetches holds neither the first frame nor the one
// after it.
function afterFirstScreen(run: () => void): void {
  let started = false;
  const frames = () => {
    if (started) return;
    started = true;
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(run, 0)));
  };
  if (document.readyState === 'complete') return frames();
  window.addEventListener('load', frames, { once: true });
  setTimeout(frames, 2_000);
}
if (storedSession) {
  const session = startEarlyAuthCheck(authServiceBaseUrl());
  if (session) prefetchWorkbenchData(appQueryClient, session);
  void appRoutes.preload();
  // The screen the workbench opens on, which the router would fetch only once it has its own code.
  void import('./core/routes/screens/session-index-screen');
} else {
  afterFirstScreen(() => void appRoutes.preload());
}

// The notice area and its library are a chunk of their own, mounted once the
// first screen is on the display; it shows the notices raised before it came.
function DeferredToaster() {
  const [Toaster, setToaster] = useState<ComponentType | null>(null);
  useEffect(
    () =>
      afterFirstScreen(() => {
        import('./core/bridge/themed-toaster').then(
          (module) => setToaster(() => module.default),
          (error: unknown) => console.error('The notice area could not be loaded:', error),
        );
      }),
    [],
  );
  return Toaster ? <Toaster /> : null;
}

const root = createRoot(document.getElementById('root')!);
const render = () =>
  root.render(
    <StrictMode>
      <QueryClientProvider client={appQueryClient}>
        <ExternalLinkConfirmProvider platform={desktopPlatform}>
          <TitlebarController />
          <FontZoomController />
          <DeferredToaster />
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
