import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';

import { detectPickerTrigger, sameTrigger, type PickerTrigger } from './picker-trigger';

export const FOCUS_PROMPT_EVENT = 'tarnwell:focusPrompt';

/**
 * The text field's caret and the picker trigger read from it. The trigger is
 * re-detected on change, click, key release and caret placement; the picker
 * closes a frame after the field loses focus unless focus went into the picker.
 */
export function useComposerField(fieldRef: RefObject<HTMLTextAreaElement | null>, pickerRef: RefObject<HTMLElement | null>) {
  const [trigger, setTrigger] = useState<PickerTrigger | null>(null);

  const detectAt = useCallback((value: string, caret: number) => {
    const next = detectPickerTrigger(value, caret);
    setTrigger((previous) => (sameTrigger(previous, next) ? previous : next));
  }, []);

  const redetect = useCallback(() => {
    const el = fieldRef.current;
    if (el) detectAt(el.value, el.selectionStart ?? el.value.length);
  }, [detectAt, fieldRef]);

  // The position belongs to the text the caller just set: when the user
  // typed on before the frame came, the caret stays where typing left it.
  const placeCaret = useCallback(
    (position: number | 'end', forText?: string) => {
      requestAnimationFrame(() => {
        const el = fieldRef.current;
        if (!el) return;
        el.focus();
        if (forText === undefined || el.value === forText) {
          const at = position === 'end' ? el.value.length : Math.min(position, el.value.length);
          el.setSelectionRange(at, at);
        }
        redetect();
      });
    },
    [fieldRef, redetect],
  );

  const closePicker = useCallback(() => setTrigger(null), []);

  const frame = useRef<number | null>(null);
  useEffect(() => () => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
  }, []);
  const onBlur = useCallback(() => {
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      if (!pickerRef.current?.contains(document.activeElement)) setTrigger(null);
    });
  }, [pickerRef]);

  useEffect(() => {
    const focus = () => placeCaret('end');
    window.addEventListener(FOCUS_PROMPT_EVENT, focus);
    return () => window.removeEventListener(FOCUS_PROMPT_EVENT, focus);
  }, [placeCaret]);

  return { trigger, detectAt, redetect, placeCaret, closePicker, onBlur };
}
