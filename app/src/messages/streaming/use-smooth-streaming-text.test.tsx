import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { useSmoothStreamingText } from './use-smooth-streaming-text';

// requestAnimationFrame and performance.now under fake timers: one frame per 16 ms.
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'performance', 'setTimeout', 'Date'] });
});
afterEach(() => {
  vi.useRealTimers();
});

const render = (text: string, streaming = true) =>
  renderHook((props: { text: string; streaming: boolean }) => useSmoothStreamingText(props.text, { sourceKey: 'm1:text:p1', streaming: props.streaming }), {
    initialProps: { text, streaming },
  });

const frame = () => act(() => vi.advanceTimersByTime(16));

describe('useSmoothStreamingText', () => {
  it('shows a 20-character delta at once', () => {
    const hook = render('');
    hook.rerender({ text: 'Twenty chars here!!!', streaming: true });
    expect(hook.result.current).toBe('Twenty chars here!!!');
  });

  it('reveals a 200-character delta over several frames, growing each frame', () => {
    const hook = render('');
    const long = 'word '.repeat(40);
    hook.rerender({ text: long, streaming: true });
    const lengths = [hook.result.current.length];
    for (let i = 0; i < 40 && hook.result.current !== long; i += 1) {
      frame();
      lengths.push(hook.result.current.length);
    }
    expect(lengths[0]).toBe(0);
    expect(hook.result.current).toBe(long);
    expect(lengths.length).toBeGreaterThan(3);
    for (let i = 1; i < lengths.length; i += 1) expect(lengths[i]).toBeGreaterThan(lengths[i - 1]);
    expect(long.startsWith(hook.result.current)).toBe(true);
  });

  it('keeps revealing after streaming ends and shows a replaced text at once', () => {
    const hook = render('');
    const long = 'x'.repeat(30) + ' '.repeat(1) + 'y'.repeat(170);
    hook.rerender({ text: long, streaming: true });
    frame();
    hook.rerender({ text: long, streaming: false });
    expect(hook.result.current.length).toBeLessThan(long.length);
    for (let i = 0; i < 40; i += 1) frame();
    expect(hook.result.current).toBe(long);
    hook.rerender({ text: 'Something else entirely', streaming: false });
    expect(hook.result.current).toBe('Something else entirely');
  });

  it('cancels its pending frame on unmount', () => {
    const cancel = vi.spyOn(globalThis, 'cancelAnimationFrame');
    const hook = render('');
    hook.rerender({ text: 'word '.repeat(40), streaming: true });
    hook.unmount();
    expect(cancel).toHaveBeenCalled();
    expect(() => vi.advanceTimersByTime(100)).not.toThrow();
  });

  it('shows a finished text whole on first render', () => {
    const hook = render('A finished answer that is well over twenty-four characters long.', false);
    expect(hook.result.current).toBe('A finished answer that is well over twenty-four characters long.');
  });
});
