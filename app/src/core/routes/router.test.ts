import { QueryClient } from '@tanstack/react-query';
import { createMemoryHistory } from '@tanstack/react-router';
import { describe, expect, it, vi } from 'vitest';

import { routeSessionIdFromPath } from '@/workspace/route-session-id';
import { createAppRouter } from './router';

function routerAt(path: string) {
  const platform = { platform: 'web' as const, openLink: vi.fn(), restart: vi.fn(), notify: vi.fn(), fetch: vi.fn() };
  return createAppRouter({ queryClient: new QueryClient(), platform, runtime: { isDesktop: false } }, createMemoryHistory({ initialEntries: [path] }));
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
  });
});
