// Search highlight as ranges for the CSS Custom Highlight API: the rows are
// never rewritten, so streaming, selection and React's own DOM stay intact.

export interface TextRange {
  start: number;
  end: number;
}

/** Lower-cases one character at a time so every index of the folded text is an index of the original. */
function foldCase(text: string): string {
  let out = '';
  for (const char of text) {
    const lower = char.toLowerCase();
    out += lower.length === char.length ? lower : char;
  }
  return out;
}

/** Every occurrence of the trimmed query, case-insensitive, left to right, never overlapping. */
export function findHighlightRanges(text: string, query: string): TextRange[] {
  const needle = foldCase(query.trim());
  if (!needle || !text) return [];
  const haystack = foldCase(text);
  const ranges: TextRange[] = [];
  for (let at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + needle.length)) {
    ranges.push({ start: at, end: at + needle.length });
  }
  return ranges;
}

const SKIPPED = new Set(['PRE', 'CODE', 'SCRIPT', 'STYLE', 'TEXTAREA']);

function insideSkipped(node: Node, root: Node): boolean {
  for (let el = node.parentElement; el; el = el.parentElement) {
    if (SKIPPED.has(el.tagName)) return true;
    if (el === root) return false;
  }
  return false;
}

/** Ranges of the query in the row's text, leaving out code, scripts and styles; empty for a blank query. */
export function searchHighlightRanges(root: Node, query: string): Range[] {
  if (!query.trim()) return [];
  const doc = root.ownerDocument ?? (root as Document);
  const walker = doc.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const ranges: Range[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.nodeValue ?? '';
    if (!text.trim() || insideSkipped(node, root)) continue;
    for (const { start, end } of findHighlightRanges(text, query)) {
      const range = doc.createRange();
      range.setStart(node, start);
      range.setEnd(node, end);
      ranges.push(range);
    }
  }
  return ranges;
}

/** Whether a row (or a cluster of messages) takes part in the search, and whether it holds the current match. */
export function searchRowState(
  messageIds: readonly string[],
  matchIds: ReadonlySet<string> | null | undefined,
  currentId: string | null | undefined,
): 'current' | 'match' | 'none' {
  if (currentId && messageIds.includes(currentId)) return 'current';
  return matchIds && messageIds.some((id) => matchIds.has(id)) ? 'match' : 'none';
}

export const searchRingClass: Record<'current' | 'match' | 'none', string> = {
  current: 'rounded-lg outline outline-2 outline-amber-500/75 outline-offset-2',
  match: 'rounded-lg outline outline-1 outline-amber-500/55 outline-offset-1',
  none: '',
};
