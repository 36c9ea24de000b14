import { describe, expect, it, vi } from 'vitest';

import { earlyToasts } from './early-toast';

// A notice library that arrives (or fails to) when the test says so.
function heldLibrary() {
  const calls: string[] = [];
  const toast = Object.assign(
    vi.fn((m: string) => void calls.push(`message ${m}`)),
    { error: vi.fn((m: string) => void calls.push(`error ${m}`)), warning: vi.fn((m: string) => void calls.push(`warning ${m}`)) },
  );
  const fetches: { resolve: () => void; reject: (error: Error) => void }[] = [];
  const fetchLibrary = vi.fn(
    () =>
      new Promise<{ toast: never }>((resolve, reject) => {
        fetches.push({ resolve: () => resolve({ toast: toast as never }), reject });
      }),
  );
  return { calls, toast, fetches, fetchLibrary };
}

describe('earlyToasts', () => {
  it('raises the notices asked for before the library came once it has, in order, and later ones at once', async () => {
    const lib = heldLibrary();
    const { toast, load } = earlyToasts(lib.fetchLibrary);
    toast.error('登录失败');
    toast.message('已打开', { description: '浏览器' });
    toast.warning('登录超时，请重试');
    await Promise.resolve();
    expect(lib.calls).toEqual([]);
    expect(lib.fetchLibrary).toHaveBeenCalledTimes(1);

    lib.fetches[0].resolve();
    await load();
    await vi.waitFor(() => expect(lib.calls).toHaveLength(3));
    expect(lib.calls).toEqual(['error 登录失败', 'message 已打开', 'warning 登录超时，请重试']);
    expect(lib.toast).toHaveBeenCalledWith('已打开', { description: '浏览器' });

    // Once here, a notice is raised in the same call, without another fetch.
    toast.error('复制失败。');
    expect(lib.calls.at(-1)).toBe('error 复制失败。');
    expect(lib.fetchLibrary).toHaveBeenCalledTimes(1);
  });

  it('keeps a notice it could not show in the console, and fetches the library again for the next one', async () => {
    const lib = heldLibrary();
    const { toast } = earlyToasts(lib.fetchLibrary);
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    try {
      toast.error('第一条');
      lib.fetches[0].reject(new Error('chunk failed'));
      await vi.waitFor(() => expect(logged).toHaveBeenCalledTimes(1));
      expect(logged.mock.calls[0]).toContain('第一条');

      toast.warning('第二条');
      expect(lib.fetchLibrary).toHaveBeenCalledTimes(2);
      lib.fetches[1].resolve();
      await vi.waitFor(() => expect(lib.calls).toEqual(['warning 第二条']));
    } finally {
      logged.mockRestore();
    }
  });
});
