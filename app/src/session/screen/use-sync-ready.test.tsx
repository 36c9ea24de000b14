import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { SessionSyncIndicator } from './session-sync-indicator';
import { useSyncReady } from './use-sync-ready';

function Body({ syncKey }: { syncKey: string | null }) {
  return useSyncReady(syncKey) ? <SessionSyncIndicator /> : null;
}

describe('the sync indicator', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('shows nothing for the first second of a load, then "正在同步对话"', () => {
    render(<Body syncKey="s1:fetching:0" />);
    act(() => vi.advanceTimersByTime(999));
    expect(screen.queryByRole('status')).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    const status = screen.getByRole('status', { name: '正在同步对话' });
    expect(status).toHaveAttribute('aria-live', 'polite');
    expect(status).toHaveTextContent('正在同步对话');
  });

  it('starts the wait again when the key changes and hides without a key', () => {
    const view = render(<Body syncKey="s1:fetching:0" />);
    act(() => vi.advanceTimersByTime(800));
    view.rerender(<Body syncKey="s1:idle:0" />);
    act(() => vi.advanceTimersByTime(800));
    expect(screen.queryByRole('status')).toBeNull();
    act(() => vi.advanceTimersByTime(200));
    expect(screen.getByRole('status')).toBeInTheDocument();
    view.rerender(<Body syncKey={null} />);
    expect(screen.queryByRole('status')).toBeNull();
    view.rerender(<Body syncKey="s1:idle:0" />);
    expect(screen.queryByRole('status')).toBeNull();
  });
});
