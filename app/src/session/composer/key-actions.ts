// Keyboard handling of the text field, as a pure decision over the event's
// facts. The Enter that ends an input-method composition must never send: the
// composition state stays "ending" for one animation frame after it ends.

export type CompositionState = 'idle' | 'composing' | 'ending';

export interface KeyFacts {
  key: string;
  shiftKey?: boolean;
  ctrlKey?: boolean;
  metaKey?: boolean;
  altKey?: boolean;
  isComposing?: boolean;
  keyCode?: number;
  composition?: CompositionState;
}

export interface PickerFacts {
  open: boolean;
  itemCount: number;
}

export type ComposerKeyAction = 'picker-next' | 'picker-previous' | 'picker-apply' | 'picker-close' | 'send';

export function isImeComposing(facts: Pick<KeyFacts, 'isComposing' | 'keyCode' | 'composition'>): boolean {
  return Boolean(facts.isComposing) || facts.composition === 'composing' || facts.composition === 'ending' || facts.keyCode === 229;
}

const withCommandKey = (facts: KeyFacts, letter: string) =>
  (facts.ctrlKey || facts.metaKey) && !facts.altKey && !facts.shiftKey && facts.key.toLowerCase() === letter;

/** The action for a key, or null to let the key behave normally. */
export function composerKeyAction(facts: KeyFacts, picker: PickerFacts): ComposerKeyAction | null {
  const plainEnter = facts.key === 'Enter' && !facts.shiftKey && !isImeComposing(facts);
  if (picker.open) {
    const hasItems = picker.itemCount > 0;
    if (hasItems && (facts.key === 'ArrowDown' || withCommandKey(facts, 'n'))) return 'picker-next';
    if (hasItems && (facts.key === 'ArrowUp' || withCommandKey(facts, 'p'))) return 'picker-previous';
    if (hasItems && plainEnter) return 'picker-apply';
    if (facts.key === 'Escape') return 'picker-close';
    return null;
  }
  return plainEnter ? 'send' : null;
}

/** The next active index, wrapping at both ends. */
export function movePickerIndex(index: number, count: number, step: 1 | -1): number {
  if (count <= 0) return 0;
  return (((index + step) % count) + count) % count;
}
