import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const toastError = vi.hoisted(() => vi.fn());
const copy = vi.hoisted(() => vi.fn());
vi.mock('sonner', () => ({ toast: { error: toastError, success: vi.fn() } }));
vi.mock('@/lib/clipboard', () => ({ copyTextToClipboard: copy }));

import { CopyButton } from './copy-button';
import { renderPart } from './test-render';

beforeEach(() => {
  vi.useFakeTimers();
  copy.mockReset();
  toastError.mockReset();
});
afterEach(() => vi.useRealTimers());

const state = () => screen.getByRole('button', { name: '复制消息' }).getAttribute('data-copy-state');

describe('CopyButton', () => {
  it('shows copied for 1400 ms and a new press restarts the timer', async () => {
    copy.mockResolvedValue(undefined);
    renderPart(<CopyButton text={() => 'hello'} label="复制消息" />);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '复制消息' })));
    expect(copy).toHaveBeenCalledWith('hello');
    expect(state()).toBe('copied');
    act(() => vi.advanceTimersByTime(1000));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '复制消息' })));
    act(() => vi.advanceTimersByTime(1000));
    expect(state()).toBe('copied');
    act(() => vi.advanceTimersByTime(400));
    expect(state()).toBe('idle');
  });

  it.each([
    [new Error('Clipboard write was rejected.'), 'Clipboard write was rejected.'],
    ['nope', '复制失败。'],
  ])('returns to idle and toasts on failure (%s)', async (failure, message) => {
    copy.mockRejectedValue(failure);
    renderPart(<CopyButton text="hello" label="复制消息" />);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '复制消息' })));
    expect(state()).toBe('idle');
    expect(toastError).toHaveBeenCalledWith(message);
  });
});
