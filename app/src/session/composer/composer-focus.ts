// Moves the keyboard focus into the composer for actions that end where the
// user writes next ("新建会话", closing the in-thread search): the composer
// shown takes it now, or the next one to mount when the page is still
// changing, so the keys that follow land in it and never press the button
// that was clicked again.
import { useEffect, type RefObject } from 'react';

let wanted = false;
const takers = new Set<() => boolean>();

/** Asks for the focus in the composer; the composer mounting next takes it if none can now. */
export function focusComposer(): void {
  wanted = true;
  for (const take of takers) if (take()) return;
}

/** The composer's side: takes a focus asked for, now and whenever it is asked for again. */
export function useComposerFocus(fieldRef: RefObject<HTMLTextAreaElement | null>): void {
  useEffect(() => {
    const take = () => {
      const field = fieldRef.current;
      if (!wanted || !field || !field.isConnected) return false;
      wanted = false;
      field.focus();
      field.setSelectionRange(field.value.length, field.value.length);
      return true;
    };
    takers.add(take);
    take();
    return () => {
      takers.delete(take);
    };
  }, [fieldRef]);
}
