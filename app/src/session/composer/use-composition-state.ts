import { useCallback, useEffect, useRef } from 'react';

import type { CompositionState } from './key-actions';

/**
 * The input-method composition state of the text field. It stays "ending" for
 * one animation frame after a composition ends, so the Enter that confirms the
 * composition is not taken as a send.
 */
export function useCompositionState() {
  const state = useRef<CompositionState>('idle');
  const frame = useRef<number | null>(null);
  useEffect(() => () => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
  }, []);
  const onCompositionStart = useCallback(() => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
    frame.current = null;
    state.current = 'composing';
  }, []);
  const onCompositionEnd = useCallback(() => {
    state.current = 'ending';
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      state.current = 'idle';
    });
  }, []);
  return { state, onCompositionStart, onCompositionEnd };
}
