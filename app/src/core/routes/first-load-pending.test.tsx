import { createMemoryHistory, createRootRoute, createRoute, createRouter, Outlet, RouterProvider } from '@tanstack/react-router';
import { act, render, screen } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { firstLoadPending } from './router';

// A root route with the application's pending options, a loader that waits
// for the test, and a layout that counts its mounts.
function slowRoot() {
  const loads: Array<() => void> = [];
  let mounts = 0;
  function Layout() {
    useEffect(() => {
      mounts += 1;
    }, []);
    return (
      <div data-testid="layout">
        <Outlet />
      </div>
    );
  }
  const root = createRootRoute({
    ...firstLoadPending,
    pendingComponent: () => <p>frame</p>,
    loader: () => new Promise<void>((resolve) => loads.push(resolve)),
    component: Layout,
  });
  const page = (path: string) => createRoute({ getParentRoute: () => root, path, component: () => <p>{path}</p> });
  const router = createRouter({ routeTree: root.addChildren([page('/a'), page('/b')]), history: createMemoryHistory({ initialEntries: ['/a'] }) });
  const finishLoads = async () => {
    await act(async () => {
      for (const resolve of loads.splice(0)) resolve();
    });
  };
  return { router, finishLoads, mounts: () => mounts, pendingLoads: () => loads.length };
}

describe('the root route while it loads', () => {
  // The router restores the scroll position after each navigation; jsdom has no scrolling.
  beforeEach(() => vi.stubGlobal('scrollTo', () => undefined));
  afterEach(() => vi.unstubAllGlobals());

  it('shows the frame during the first load, and keeps the layout mounted through later loads', async () => {
    const { router, finishLoads, mounts, pendingLoads } = slowRoot();
    render(<RouterProvider router={router} />);
    await screen.findByText('frame');
    expect(screen.queryByTestId('layout')).toBeNull();
    await finishLoads();
    await screen.findByText('/a');

    // A later navigation, and a reload of every loader: the layout stays and the frame does not return.
    act(() => router.history.push('/b'));
    await screen.findByText('/b');
    let reload!: Promise<void>;
    act(() => {
      reload = router.invalidate();
    });
    await vi.waitFor(() => expect(pendingLoads()).toBe(1));
    expect(screen.queryByText('frame')).toBeNull();
    expect(screen.getByText('/b')).toBeInTheDocument();
    await finishLoads();
    await act(() => reload);
    expect(screen.queryByText('frame')).toBeNull();
    expect(mounts()).toBe(1);
  });
});
