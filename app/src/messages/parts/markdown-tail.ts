// A streaming answer is drawn as markdown a few times a second and whenever a
// line ends; the words revealed in between are appended as plain text where
// the drawn markdown ends, so a frame costs a text change instead of a pass
// of the whole markdown pipeline.

/** The longest the revealed text goes without being drawn as markdown. */
export const MARKDOWN_REDRAW_MS = 250;

// Characters that open or close inline formatting.
const INLINE_MARK = /[*_`~[\]<>]/;

/**
 * Whether `shown` must be drawn as markdown at once rather than appended to
 * `drawn` as plain text: the text was replaced, nothing is drawn yet, a line
 * ended (a new list item, a block's end, a line of code), the drawn line has
 * no word yet, the new words hold a formatting mark, or a new line has begun
 * after the drawn text. Plain words that continue the drawn line can wait.
 */
export function mustRedrawNow(drawn: string, shown: string): boolean {
  if (shown === drawn) return false;
  if (!shown.startsWith(drawn) || !drawn.trim()) return true;
  if (drawn.endsWith('\n')) return true;
  // The drawn line holds only a block's marker ("- ", "1. ", "## "): its words
  // belong in a block drawn empty, and appended they would land in the block before.
  if (!/[\p{L}\p{N}]/u.test(drawn.slice(drawn.lastIndexOf('\n') + 1))) return true;
  // A formatting mark among the new words ("**" closing bold, a backtick, a
  // link's brackets) changes how the words around it are drawn: appended as
  // they are, the mark would show, inside the bold or code it closes.
  if (INLINE_MARK.test(shown.slice(drawn.length))) return true;
  return shown.indexOf('\n', drawn.length) >= 0;
}

// Where appended words never go: controls, pictures and non-text content.
const OPAQUE = new Set(['BUTTON', 'svg', 'SVG', 'STYLE', 'SCRIPT', 'IMG', 'TEXTAREA', 'INPUT', 'SELECT']);
// Inline formatting an appended word leaves when the drawn text closed it.
const INLINE = new Set(['STRONG', 'B', 'EM', 'I', 'DEL', 'S', 'CODE', 'A', 'SPAN']);

/** The last text node under `root` with visible characters, leaving out `skip`. */
export function lastTextNode(root: Node, skip?: Node | null): Text | null {
  let node: Node | null = root.lastChild;
  while (node) {
    if (node !== skip) {
      if (node.nodeType === Node.TEXT_NODE && (node as Text).data.trim()) return node as Text;
      if (node.nodeType === Node.ELEMENT_NODE && !OPAQUE.has(node.nodeName) && node.lastChild) {
        node = node.lastChild;
        continue;
      }
    }
    while (node && node !== root && !node.previousSibling) node = node.parentNode;
    if (!node || node === root) return null;
    node = node.previousSibling;
  }
  return null;
}

/**
 * Puts `pending` (a text node) where the next words of the drawn markdown
 * would go: after its last text, outside the inline formatting the drawn
 * text has just closed (`**bold**`, `` `code` ``, a link). With no text
 * drawn yet it goes at the end of `root`, the block's own element.
 */
export function placePendingText(root: HTMLElement, pending: Text, drawn: string): void {
  const last = lastTextNode(root, pending);
  if (!last) {
    // Never the only child of an element the renderer drew: React would take
    // a lone text node for its own and write the element's next text into it.
    if (pending.parentNode !== root || pending.nextSibling) root.appendChild(pending);
    return;
  }
  let after: Node = last;
  if (/[*_`~)\]>]\s*$/.test(drawn)) {
    while (after.parentNode && after.parentNode !== root && INLINE.has(after.parentNode.nodeName) && after.parentNode.lastChild === after) after = after.parentNode;
  }
  if (after.nextSibling === pending) return;
  after.parentNode!.insertBefore(pending, after.nextSibling);
}
