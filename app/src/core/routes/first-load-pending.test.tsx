import { createMemoryHistory, createRootRoute, createRoute, createRouter, Outlet, RouterProvider } from '@tanstack/react-router';
import { act, render, screen } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { firstLoadPending, keepShellAfterFirstLoad } from './router';

// A root route with the application's pending options, a loader that waits
// for the test, and a layout that counts its mounts.
function slowRoot() {
  const loads: Array<() => void> = [];
  let mounts = 0;
  let framesShown = 0;
  function Frame() {
    useEffect(() => {
      framesShown += 1;
    }, []);
    return <p>frame</p>;
  }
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
    pendingComponent: Frame,
    loader: () => new Promise<void>((resolve) => loads.push(resolve)),
    component: Layout,
    notFoundComponent: () => <p>no such page</p>,
  });
  const page = (path: string) => createRoute({ getParentRoute: () => root, path, component: () => <p>{path}</p> });
  const router = createRouter({ routeTree: root.addChildren([page('/a'), page('/b')]), history: createMemoryHistory({ initialEntries: ['/a'] }) });
  keepShellAfterFirstLoad(router);
  const finishLoads = async () => {
    await act(async () => {
      for (const resolve of loads.splice(0)) resolve();
    });
  };
  return { router, finishLoads, mounts: () => mounts, framesShown: () => framesShown, pendingLoads: () => loads.length };
}

describe('the root route while it loads', () => {
  // The router restores the scroll position after each navigation; jsdom has no scrolling.
  beforeEach(() => vi.stubGlobal('scrollTo', () => undefined));
  afterEach(() => vi.unstubAllGlobals());

  it('shows the frame during the first load, and keeps the layout mounted through later loads', async () => {
    const { router, finishLoads, mounts, framesShown, pendingLoads } = slowRoot();
    render(<RouterProvider router={router} />);
    await screen.findByText('frame');
    expect(screen.queryByTestId('layout')).toBeNull();
    await finishLoads();
    await screen.findByText('/a');
    expect(framesShown()).toBe(1);

    // A later navigation, a reload of every loader, an unknown address: the layout stays and the frame does not return.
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
    // An address no route matches: the router counts the root as pending again.
    act(() => router.history.push('/nowhere'));
    await screen.findByText('no such page');
    expect(screen.queryByText('frame')).toBeNull();
    expect(screen.getByTestId('layout')).toBeVisible();
    // Not even for a moment.
    expect(framesShown()).toBe(1);
    expect(mounts()).toBe(1);
  });

  it('draws a router whose first load ended before it was drawn at once: no frame, and no second load', async () => {
    const { router, finishLoads, mounts, framesShown, pendingLoads } = slowRoot();
    const loading = router.load();
    await vi.waitFor(() => expect(pendingLoads()).toBe(1));
    await finishLoads();
    await loading;
    render(<RouterProvider router={router} />);
    expect(screen.getByText('/a')).toBeInTheDocument();
    expect(screen.queryByText('frame')).toBeNull();
    expect(framesShown()).toBe(0);
    expect(pendingLoads()).toBe(0);
    expect(mounts()).toBe(1);
    // It stays a working router: the next address loads and shows as before.
    act(() => router.history.push('/b'));
    await screen.findByText('/b');
    expect(framesShown()).toBe(0);
  });
});
