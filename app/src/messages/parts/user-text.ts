// A user message's text in the transcript: a long one folds to its first
// lines, as the composer folds a long paste.

/** More lines than this fold, as in the composer. */
export const USER_TEXT_FOLD_LINES = 10;
/** A text longer than this folds too, whatever its lines. */
export const USER_TEXT_FOLD_CHARS = 2000;

export interface FoldedUserText {
  /** The text to show while folded (the whole text when it does not fold). */
  head: string;
  folded: boolean;
  lines: number;
}

export function foldUserText(text: string, maxLines = USER_TEXT_FOLD_LINES, maxChars = USER_TEXT_FOLD_CHARS): FoldedUserText {
  const normalized = text.replace(/\r\n?/g, '\n');
  const all = normalized.split('\n');
  const lines = all.length;
  if (lines <= maxLines && normalized.length <= maxChars) return { head: normalized, folded: false, lines };
  let head = all.slice(0, maxLines).join('\n');
  if (head.length > maxChars) head = head.slice(0, maxChars);
  return { head: head.replace(/\s+$/, ''), folded: true, lines };
}
