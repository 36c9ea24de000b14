import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { useFocusScroll } from './use-focus-scroll';

const nextFrame = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));

describe('useFocusScroll', () => {
  it('reveals the focused message on the next frame, again when the messages change, and nothing without a focus', async () => {
    const revealed: string[] = [];
    const reveal = (id: string) => (revealed.push(id), id !== 'missing');
    const { rerender } = renderHook(({ id, count }) => useFocusScroll(id, count, reveal), { initialProps: { id: 'm1' as string | null, count: 1 } });
    expect(revealed).toEqual([]);
    await nextFrame();
    rerender({ id: 'm1', count: 2 });
    await nextFrame();
    rerender({ id: null, count: 3 });
    await nextFrame();
    rerender({ id: 'm2', count: 3 });
    await nextFrame();
    expect(revealed).toEqual(['m1', 'm1', 'm2']);
  });
});
