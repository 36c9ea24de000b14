/**
 * The text with `inserted` in place of the selection (clamped to the text),
 * preceded by a line break when asked for and the selection does not start
 * the text, and the caret position after the insertion.
 */
export function insertAtSelection(text: string, selectionStart: number, selectionEnd: number, inserted: string, newLine = false) {
  const clamp = (n: number) => Math.max(0, Math.min(n, text.length));
  const start = clamp(Math.min(selectionStart, selectionEnd));
  const end = clamp(Math.max(selectionStart, selectionEnd));
  const piece = newLine && start > 0 ? `\n${inserted}` : inserted;
  return { nextText: text.slice(0, start) + piece + text.slice(end), nextCursor: start + piece.length };
}
