import { useEffect, useState, type ClipboardEvent } from 'react';

import type { CollapsedPaste } from '@/clients/drafts/drafts';
import { appActions } from '@/core/store';
import { collapsePastedText, expandPastedChip, isLongPaste, pruneCollapsedPastes, removePastedChip, withoutPaste } from './pasted-chips';

/**
 * The composer's folded pastes: a long paste becomes a labelled chip, records
 * whose label left the text are dropped, and chips expand or go away on request.
 */
export function useCollapsedPastes(text: string, placeCaret: (position: number, forText?: string) => void) {
  const [pastes, setPastes] = useState<CollapsedPaste[]>([]);

  useEffect(() => setPastes((current) => pruneCollapsedPastes(text, current) as CollapsedPaste[]), [text]);

  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    const pasted = event.clipboardData.getData('text/plain');
    if (event.clipboardData.files?.length || !isLongPaste(pasted)) return;
    event.preventDefault();
    const el = event.currentTarget;
    const result = collapsePastedText({ text, selectionStart: el.selectionStart, selectionEnd: el.selectionEnd, pastedText: pasted, existing: pastes });
    appActions.setComposerText(result.nextText);
    setPastes((current) => [...current, result.paste]);
    placeCaret(result.nextCursor, result.nextText);
  };

  const editChip = (paste: CollapsedPaste, edit: typeof expandPastedChip) => {
    const result = edit(text, paste);
    setPastes((current) => withoutPaste(current, paste));
    if (!result.changed || result.nextCursor === null) return;
    appActions.setComposerText(result.nextText);
    placeCaret(result.nextCursor, result.nextText);
  };

  return {
    pastes,
    setPastes,
    onPaste,
    expandChip: (paste: CollapsedPaste) => editChip(paste, expandPastedChip),
    removeChip: (paste: CollapsedPaste) => editChip(paste, removePastedChip),
  };
}
