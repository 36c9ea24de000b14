import { createBrowserHistory, createRootRouteWithContext, createRoute, createRouter, lazyRouteComponent, Outlet, redirect, type AnyRouter, type RouterHistory } from '@tanstack/react-router';

import { escapeMalformedSessionPath } from '@/workspace/route-session-id';
import { AppLayout } from '../shell/app-layout';
import { WorkbenchSkeleton } from '../shell/workbench-skeleton';
import { rootLoader, sessionLoader, settingsSectionLoader } from './loaders';
import { NotFoundView } from './not-found';
import { RouteErrorView } from './route-error';
import type { AppRouterContext } from './router-context';

const sessionScreen = lazyRouteComponent(() => import('./screens/session-index-screen'));

// The first load (the workspace list, the engine's state, the sessions) shows
// the workbench's frame at once.
export const firstLoadPending = { pendingComponent: WorkbenchSkeleton, pendingMs: 0, pendingMinMs: 0 };

/**
 * Once the router has resolved its first load, the shell stays: a later load
 * the router counts as pending (one that ends on an address no route
 * matches, say) would otherwise swap it for the frame. The pending component
 * itself stays set, since taking it away would remount the whole layout.
 */
export function keepShellAfterFirstLoad(router: AnyRouter): void {
  const stop = router.subscribe('onResolved', () => {
    stop();
    router.routeTree.update({ pendingMs: Infinity });
  });
}

const rootRoute = createRootRouteWithContext<AppRouterContext>()({
  loader: rootLoader,
  component: AppLayout,
  ...firstLoadPending,
  notFoundComponent: NotFoundView,
  errorComponent: RouteErrorView,
});

const IndexRoute = createRoute({ getParentRoute: () => rootRoute, path: '/', component: sessionScreen });
const SessionRoute = createRoute({ getParentRoute: () => rootRoute, path: '/session', component: Outlet });
const SessionIndexRoute = createRoute({ getParentRoute: () => SessionRoute, path: '/', component: sessionScreen });
const SessionDemoRoute = createRoute({
  getParentRoute: () => SessionRoute,
  path: '/demo',
  component: lazyRouteComponent(() => import('./screens/session-demo-screen')),
});
const SessionSessionIdRoute = createRoute({
  getParentRoute: () => SessionRoute,
  path: '/$sessionId',
  loader: sessionLoader,
  component: lazyRouteComponent(() => import('./screens/session-id-screen')),
});
const SettingsRoute = createRoute({ getParentRoute: () => rootRoute, path: '/settings', component: Outlet });
const SettingsIndexRoute = createRoute({
  getParentRoute: () => SettingsRoute,
  path: '/',
  beforeLoad: () => {
    throw redirect({ to: '/settings/$section', params: { section: 'general' }, replace: true });
  },
});
const SettingsSectionRoute = createRoute({
  getParentRoute: () => SettingsRoute,
  path: '/$section',
  loader: settingsSectionLoader,
  component: lazyRouteComponent(() => import('./screens/settings-section-screen')),
});

export const routeTree = rootRoute.addChildren([
  IndexRoute,
  SessionRoute.addChildren([SessionIndexRoute, SessionDemoRoute, SessionSessionIdRoute]),
  SettingsRoute.addChildren([SettingsIndexRoute, SettingsSectionRoute]),
]);

/**
 * The window's history, after a session address with a malformed percent-escape
 * (which would match no route) is replaced by its escaped form: the session
 * route then opens with the raw text as its id.
 */
export function createAppHistory(win: Window = window): RouterHistory {
  const { pathname, search, hash } = win.location;
  const escaped = escapeMalformedSessionPath(pathname);
  if (escaped !== null) win.history.replaceState(win.history.state, '', `${escaped}${search}${hash}`);
  return createBrowserHistory({ window: win });
}

export function createAppRouter(context: AppRouterContext, history: RouterHistory = createAppHistory()) {
  const router = createRouter({
    routeTree,
    history,
    context,
    defaultPreload: 'intent',
    defaultPreloadStaleTime: 0,
    defaultNotFoundComponent: NotFoundView,
  });
  keepShellAfterFirstLoad(router);
  return router;
}

declare module '@tanstack/react-router' {
  interface Register {
    router: ReturnType<typeof createAppRouter>;
  }
}
