import { createMemoryHistory, createRootRoute, createRoute, createRouter, RouterProvider } from '@tanstack/react-router';
import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { RouteErrorView } from './route-error';

describe('the route error view', () => {
  beforeEach(() => vi.stubGlobal('scrollTo', () => undefined));
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ['the root', 'root'],
    ['a screen', 'page'],
  ])('"重试" after a failed load of %s loads it again', async (_, where) => {
    let failures = 1;
    const loader = vi.fn(async () => {
      if (failures > 0) {
        failures -= 1;
        throw new Error('工作区列表读取失败');
      }
    });
    const root = createRootRoute({ errorComponent: RouteErrorView, ...(where === 'root' ? { loader } : {}) });
    const page = createRoute({ getParentRoute: () => root, path: '/', component: () => <p>内容</p>, ...(where === 'page' ? { loader } : {}) });
    const router = createRouter({ routeTree: root.addChildren([page]), history: createMemoryHistory({ initialEntries: ['/'] }) });
    render(<RouterProvider router={router} />);
    await screen.findByText('工作区列表读取失败');
    act(() => screen.getByRole('button', { name: '重试' }).click());
    await screen.findByText('内容');
    expect(loader).toHaveBeenCalledTimes(2);
  });
});
