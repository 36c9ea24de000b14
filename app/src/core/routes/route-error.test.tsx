import { createMemoryHistory, createRootRoute, createRoute, createRouter, RouterProvider } from '@tanstack/react-router';
import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { RouteErrorView } from './route-error';

describe('the route error view', () => {
  beforeEach(() => vi.stubGlobal('scrollTo', () => undefined));
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ['a failed load of the root', 'root'],
    ['a failed load of a screen', 'page'],
    ['a screen that failed to draw', 'render'],
  ])('"重试" after %s tries again', async (_, where) => {
    // Fails until the test mends the cause, just before it presses "重试".
    let broken = true;
    const fail = () => {
      if (broken) throw new Error('工作区列表读取失败');
    };
    const loader = vi.fn(async () => fail());
    const Content = () => {
      if (where === 'render') fail();
      return <p>内容</p>;
    };
    const root = createRootRoute({ errorComponent: RouteErrorView, ...(where === 'root' ? { loader } : {}) });
    const page = createRoute({ getParentRoute: () => root, path: '/', component: Content, ...(where === 'page' ? { loader } : {}) });
    const router = createRouter({ routeTree: root.addChildren([page]), history: createMemoryHistory({ initialEntries: ['/'] }) });
    render(<RouterProvider router={router} />);
    await screen.findByText('工作区列表读取失败');
    broken = false;
    act(() => screen.getByRole('button', { name: '重试' }).click());
    await screen.findByText('内容');
    if (where !== 'render') expect(loader).toHaveBeenCalledTimes(2);
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
