// One custom highlight for the whole page, fed by every matching row. Each
// row owns its ranges; the highlight is the union, and it leaves the page's
// highlight registry when no row has any. A row's update touches only its own
// ranges: with a thousand matching rows, rebuilding the union on every row's
// update took seconds per keystroke.

export const SEARCH_HIGHLIGHT_NAME = 'corvina-search';

interface HighlightRegistryLike {
  get?(name: string): unknown;
  set(name: string, highlight: unknown): unknown;
  delete(name: string): unknown;
}

interface HighlightLike {
  add(range: Range): unknown;
  delete(range: Range): unknown;
}

type HighlightConstructor = new (...ranges: Range[]) => HighlightLike;

function platform(): { registry: HighlightRegistryLike; Highlight: HighlightConstructor } | null {
  const css = (globalThis as { CSS?: { highlights?: HighlightRegistryLike } }).CSS;
  const Highlight = (globalThis as { Highlight?: HighlightConstructor }).Highlight;
  return css?.highlights && typeof Highlight === 'function' ? { registry: css.highlights, Highlight } : null;
}

const rangesByRow = new Map<string, Range[]>();
let published: HighlightLike | null = null;

function publish(removed: readonly Range[], added: readonly Range[]): void {
  const host = platform();
  if (!host) return;
  if (!rangesByRow.size) {
    host.registry.delete(SEARCH_HIGHLIGHT_NAME);
    published = null;
    return;
  }
  if (!published || (host.registry.get && host.registry.get(SEARCH_HIGHLIGHT_NAME) !== published)) {
    published = new host.Highlight(...[...rangesByRow.values()].flat());
    host.registry.set(SEARCH_HIGHLIGHT_NAME, published);
    return;
  }
  for (const range of removed) published.delete(range);
  for (const range of added) published.add(range);
}

/** Whether the page offers custom highlights at all. */
export const searchHighlightSupported = () => platform() !== null;

/** Replaces the ranges of one row; an empty list removes the row. */
export function setRowHighlight(rowKey: string, ranges: Range[]): void {
  if (!ranges.length && !rangesByRow.has(rowKey)) return;
  const removed = rangesByRow.get(rowKey) ?? [];
  if (ranges.length) rangesByRow.set(rowKey, ranges);
  else rangesByRow.delete(rowKey);
  publish(removed, ranges);
}
