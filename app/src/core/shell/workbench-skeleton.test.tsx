import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { isWindowDragTarget } from './window-drag';
import { WorkbenchSkeleton } from './workbench-skeleton';

describe('the workbench frame', () => {
  it('shows the fixed actions unusable, says it is busy, and drags the window only from its empty parts', () => {
    const { container } = render(<WorkbenchSkeleton />);
    expect(screen.getByRole('status', { name: '正在打开工作台' })).toHaveAttribute('aria-busy', 'true');
    const search = screen.getByRole('button', { name: '搜索' });
    const inert = search.closest('[inert]');
    expect(inert).not.toBeNull();
    // WebKit reports a press on an inert element as a press on the nearest element that is not inert.
    expect(isWindowDragTarget(inert!.parentElement)).toBe(false);
    expect(isWindowDragTarget(container.querySelector('.workbench-shell__sidebar-titlebar-spacer'))).toBe(true);
  });
});
