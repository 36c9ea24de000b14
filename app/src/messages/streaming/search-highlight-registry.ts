// One custom highlight for the whole page, fed by every matching row. Each
// row owns its ranges; the highlight is the union, and it leaves the page's
// highlight registry when no row has any.

export const SEARCH_HIGHLIGHT_NAME = 'corvina-search';

interface HighlightRegistryLike {
  set(name: string, highlight: unknown): unknown;
  delete(name: string): unknown;
}

type HighlightConstructor = new (...ranges: Range[]) => unknown;

function platform(): { registry: HighlightRegistryLike; Highlight: HighlightConstructor } | null {
  const css = (globalThis as { CSS?: { highlights?: HighlightRegistryLike } }).CSS;
  const Highlight = (globalThis as { Highlight?: HighlightConstructor }).Highlight;
  return css?.highlights && typeof Highlight === 'function' ? { registry: css.highlights, Highlight } : null;
}

const rangesByRow = new Map<string, Range[]>();

function publish(): void {
  const host = platform();
  if (!host) return;
  const all = [...rangesByRow.values()].flat();
  if (all.length) host.registry.set(SEARCH_HIGHLIGHT_NAME, new host.Highlight(...all));
  else host.registry.delete(SEARCH_HIGHLIGHT_NAME);
}

/** Whether the page offers custom highlights at all. */
export const searchHighlightSupported = () => platform() !== null;

/** Replaces the ranges of one row; an empty list removes the row. */
export function setRowHighlight(rowKey: string, ranges: Range[]): void {
  if (!ranges.length && !rangesByRow.has(rowKey)) return;
  if (ranges.length) rangesByRow.set(rowKey, ranges);
  else rangesByRow.delete(rowKey);
  publish();
}
