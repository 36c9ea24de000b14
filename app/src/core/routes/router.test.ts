import { QueryClient } from '@tanstack/react-query';
import { describe, expect, it, vi } from 'vitest';

import { routeSessionIdFromPath } from '@/workspace/route-session-id';
import { createAppRouter } from './router';

// The page opened at `path`, as after a reload or a pasted address.
function routerAt(path: string) {
  window.history.replaceState(null, '', path);
  const platform = { platform: 'web' as const, openLink: vi.fn(), restart: vi.fn(), notify: vi.fn(), fetch: vi.fn() };
  return createAppRouter({ queryClient: new QueryClient(), platform, runtime: { isDesktop: false } });
}

describe('the session route', () => {
  it.each([
    ['/session/ses_1', 'ses_1'],
    ['/session/ses%2F1', 'ses/1'],
    ['/session/abc%E0%A4%A', 'abc%E0%A4%A'],
    ['/session/%', '%'],
    ['/session/%ZZ', '%ZZ'],
  ])('%s opens the session route with the id %j', (path, id) => {
    const router = routerAt(path);
    const matches = router.matchRoutes(router.state.location);
    const leaf = matches.at(-1)!;
    expect(leaf.routeId).toBe('/session/$sessionId');
    expect(leaf.params).toMatchObject({ sessionId: id });
    expect(routeSessionIdFromPath(router.state.location.pathname)).toBe(id);
    expect(routeSessionIdFromPath(window.location.pathname)).toBe(id);
  });

  it('leaves every other address as it was', () => {
    const router = routerAt('/settings/general?x=1');
    expect(window.location.pathname + window.location.search).toBe('/settings/general?x=1');
    expect(router.matchRoutes(router.state.location).at(-1)!.routeId).toBe('/settings/$section');
  });
});
