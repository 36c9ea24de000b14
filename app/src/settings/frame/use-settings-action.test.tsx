import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

const toasts = vi.hoisted(() => ({ error: vi.fn() }));
vi.mock('sonner', () => ({ toast: { error: toasts.error } }));

import { useSettingsAction } from './use-settings-action';

describe('the settings action runner', () => {
  it('runs one action at a time under its busy key and answers its value', async () => {
    const { result } = renderHook(() => useSettingsAction());
    let finish!: (value: string) => void;
    let first!: Promise<{ value: string } | null>;
    act(() => {
      first = result.current.run('save:a', () => new Promise<string>((resolve) => (finish = resolve)));
    });
    expect(result.current.busy).toBe('save:a');
    const second = vi.fn(async () => 'no');
    let refused: { value: string } | null = { value: 'unset' };
    await act(async () => {
      refused = await result.current.run('remove:b', second);
    });
    expect(refused).toBeNull();
    expect(second).not.toHaveBeenCalled();
    await act(async () => {
      finish('done');
      expect(await first).toEqual({ value: 'done' });
    });
    expect(result.current.busy).toBeNull();
  });

  it.each([
    ['an error with a message', new Error('Request failed (500)'), 'Request failed (500)'],
    ['a plain object', { status: 503, token: 'secret-value' }, '{\n  "status": 503,\n  "token": "[redacted]"\n}'],
  ])('toasts %s and frees the key', async (_, thrown, shown) => {
    toasts.error.mockClear();
    const { result } = renderHook(() => useSettingsAction());
    let answer: unknown = 'unset';
    await act(async () => {
      answer = await result.current.run('connect:x', () => Promise.reject(thrown));
    });
    expect(answer).toBeNull();
    expect(toasts.error).toHaveBeenCalledWith(shown);
    expect(result.current.busy).toBeNull();
  });
});
