import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { useFocusScroll } from './use-focus-scroll';

const nextFrame = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));

describe('useFocusScroll', () => {
  it('lets go of the bottom lock before it scrolls to the focused row, and only when the row exists', async () => {
    const root = document.createElement('div');
    root.innerHTML = '<div data-message-id="m1"></div>';
    const calls: string[] = [];
    (root.firstElementChild as HTMLElement).scrollIntoView = () => void calls.push('scroll m1');
    const release = () => void calls.push('release');
    const { rerender } = renderHook(({ id }) => useFocusScroll({ current: root }, id, 1, release), { initialProps: { id: 'm1' } });
    await nextFrame();
    rerender({ id: 'missing' });
    await nextFrame();
    expect(calls).toEqual(['release', 'scroll m1']);
  });
});
