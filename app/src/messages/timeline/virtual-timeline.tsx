// The timeline's entries in the list's scroller, mounting only those near the
// view: a long session costs as much DOM as a short one. Entries are measured
// as they mount (a streaming reply is measured again as it grows); those not
// measured yet count with an estimate. The list keeps the entry at the top of
// the view in place when entries arrive above it (earlier messages loaded)
// and when entries above it change height, keeps the focused entry mounted so
// keyboard focus survives scrolling, and reveals a message by index whether
// its row is mounted or not. Sticking to the bottom is the enclosing
// StickToBottom's: it follows the content's height, which includes the list's.
import { defaultRangeExtractor, elementScroll, observeElementRect, useVirtualizer, type Range, type VirtualItem, type Virtualizer } from '@tanstack/react-virtual';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type FocusEvent } from 'react';
import { useStickToBottomContext } from 'use-stick-to-bottom';

import { cn } from '@/lib/cn';
import { useHoldBottomThroughShrink } from './hold-bottom';
import type { TimelineRowProps } from './row-props';
import { entryIndexOf, TimelineEntryRow, type TimelineEntry } from './timeline-rows';
import { useFocusScroll } from './use-focus-scroll';

/** Space between entries, as the column's gap between its other children. */
export const ENTRY_GAP_PX = 20;
/**
 * Entries mounted beyond each edge of the view. The list's first frame mounts
 * one (in case the entries in view are shorter than their estimates), and the
 * margin then grows by one entry a frame. A settled reply's markdown costs
 * tens of milliseconds to render on a page that has just loaded, and a session
 * that ends with long replies opened with six of them above the view, none of
 * which the first frame shows. Each step is an ordinary update: a transition
 * would be started over by every delta of a streaming reply, and its renders
 * thrown away.
 */
export const OVERSCAN = 6;

export interface VirtualTimelineProps extends Omit<TimelineRowProps, 'searchState'> {
  entries: readonly TimelineEntry[];
  searchMatchMessageId: string | null;
  searchMatchMessageIds: ReadonlySet<string> | undefined;
  /** The message to bring into view (the current search match or the selected message). */
  focusMessageId: string | null;
  /** Lets go of the bottom lock before revealing a message above it. */
  releaseBottom(): void;
}

/**
 * The scroller's size as the virtualiser sees it. Before the scroller is laid
 * out (or while it is hidden) it has no height: the window's stands in, so the
 * rows that will show are mounted in the first commit.
 */
function observeViewport(instance: Virtualizer<HTMLElement, Element>, cb: (rect: { width: number; height: number }) => void) {
  return observeElementRect(instance, (rect) => cb(rect.height > 0 ? rect : { width: rect.width, height: window.innerHeight }));
}

// Estimates by entry: an entry keeps its object while its block is unchanged, and the
// virtualiser asks again for every entry not measured yet whenever the list changes length.
const estimates = new WeakMap<TimelineEntry, number>();

/** A first guess at an entry's height from what it holds; the mounted entry is measured. */
export function estimateEntryHeight(entry: TimelineEntry): number {
  let height = estimates.get(entry);
  if (height === undefined) estimates.set(entry, (height = estimateHeight(entry)));
  return height;
}

function estimateHeight(entry: TimelineEntry): number {
  const { block, notices } = entry;
  const noticeHeight = (notices?.length ?? 0) * 56;
  if (!block) return noticeHeight;
  if (block.kind === 'steps-cluster') return noticeHeight + 40 * block.stepGroups.length;
  let height = block.isUser ? 44 : 28;
  for (const group of block.groups) {
    if (group.kind === 'steps') height += 44;
    else if (group.mode === 'grouped-text') height += 24 * Math.max(1, Math.ceil(group.textValue.length / 80) + (group.textValue.match(/\n/g)?.length ?? 0) / 2);
    else height += 64;
  }
  return height + noticeHeight;
}

/**
 * An entry's height as the resize observer reports it. An entry mounted again
 * keeps its measured height. In the first render (nothing measured yet) an
 * entry is not read from the layout either: each read would lay the page out
 * again, once per row; it keeps its estimate until the observer's first
 * report, which comes before the frame is painted. Entries mounted later (a
 * scroll, earlier messages) are read at once, so what is in view stays put.
 */
export function measureEntry(element: Element, entry: ResizeObserverEntry | undefined, instance: Virtualizer<HTMLElement, Element>): number {
  if (entry) {
    const box = entry.borderBoxSize?.[0];
    return box ? Math.round(box.blockSize) : (element as HTMLElement).offsetHeight;
  }
  const index = instance.indexFromElement(element);
  const measured = instance.itemSizeCache.get(instance.options.getItemKey(index));
  if (measured !== undefined) return measured;
  if (typeof ResizeObserver === 'function' && instance.itemSizeCache.size === 0) return instance.options.estimateSize(index);
  return (element as HTMLElement).offsetHeight;
}

/** Same function while the keys stay the same, so the virtualiser keeps its measurements. */
function useKeyOf(entries: readonly TimelineEntry[]): (index: number) => string {
  const last = useRef<{ keys: string[]; keyOf: (index: number) => string } | null>(null);
  return useMemo(() => {
    const keys = entries.map((entry) => entry.key);
    const previous = last.current;
    if (previous && previous.keys.length === keys.length && previous.keys.every((key, i) => key === keys[i])) return previous.keyOf;
    const keyOf = (index: number) => keys[index] ?? String(index);
    last.current = { keys, keyOf };
    return keyOf;
  }, [entries]);
}

/** Where the list starts inside the scrolled content, kept up to date as the content above it changes. */
function useOffsetInScroller(list: HTMLElement | null, scroller: HTMLElement | null): number {
  const [offset, setOffset] = useState(0);
  useLayoutEffect(() => {
    if (!list || !scroller) return;
    const measure = () => setOffset(Math.max(0, Math.round(list.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop)));
    measure();
    if (typeof ResizeObserver !== 'function') return;
    // Whatever sits above the list lies in the list's parent: its size changes with it.
    const observer = new ResizeObserver(measure);
    if (list.parentElement) observer.observe(list.parentElement);
    for (let el = list.previousElementSibling; el; el = el.previousElementSibling) observer.observe(el);
    return () => observer.disconnect();
  }, [list, scroller]);
  return offset;
}

/** The margin of mounted entries: one in the first frame, then one more after each frame drawn, up to OVERSCAN. */
function useGrowingOverscan(): number {
  const [overscan, setOverscan] = useState(1);
  useEffect(() => {
    if (overscan >= OVERSCAN) return;
    let timer: number | undefined;
    // After the frame: the task that follows it, so the entries added do not hold that frame.
    const frame = requestAnimationFrame(() => {
      timer = window.setTimeout(() => setOverscan((n) => Math.min(OVERSCAN, n + 1)), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      if (timer !== undefined) clearTimeout(timer);
    };
  }, [overscan]);
  return overscan;
}

/** How far from the bottom the view may rest and still count as at the bottom (as StickToBottom counts it). */
const NEAR_BOTTOM_PX = 70;

/**
 * Lets go of the bottom lock as soon as the view moves up, away from the
 * bottom, whatever moved it (wheel, keys, scrollbar, a script) except the
 * list itself. StickToBottom ignores a scroll that comes with a change of
 * the content's height, and here rows scrolled into view are measured at
 * once, so a jump to the top would otherwise be pulled back to the bottom.
 * The list moves the view to keep what is in view in place when entries are
 * added or measured; one such move, up by an entry's worth when a prompt and
 * its reply were added at the end, let go of the bottom and the reply then
 * streamed out of view. `ownScroll` holds where the list last put the view.
 */
function useReleaseOnScrollUp(scroller: HTMLElement | null, lockedToBottom: () => boolean, release: () => void, ownScroll: { current: number | null }) {
  useEffect(() => {
    if (!scroller) return;
    let last = scroller.scrollTop;
    const onScroll = () => {
      const top = scroller.scrollTop;
      const own = ownScroll.current;
      ownScroll.current = null;
      const fromBottom = scroller.scrollHeight - top - scroller.clientHeight;
      if (top < last - 1 && fromBottom > NEAR_BOTTOM_PX && lockedToBottom() && (own === null || Math.abs(top - own) > 1)) release();
      last = top;
    };
    scroller.addEventListener('scroll', onScroll, { passive: true });
    return () => scroller.removeEventListener('scroll', onScroll);
  }, [scroller, lockedToBottom, release, ownScroll]);
}

/**
 * The correction the list may apply to the view. While the view is held at
 * the bottom, a correction never moves it up from there. The virtualiser
 * corrects the view by every change it learns of an entry's size, as if the
 * entries were placed apart from the flow; here the mounted entries lie in
 * it, so the scroller has their real size before it is measured, and an
 * entry measured smaller than its estimate moved the view up by the
 * difference from a bottom that had not moved, where it then rested.
 */
export function keepBottom(scroller: Element | null, offset: number, adjustments: number | undefined, lockedToBottom: boolean): number | undefined {
  if (!scroller || !lockedToBottom || adjustments === undefined || adjustments >= 0) return adjustments;
  return Math.max(adjustments, scroller.scrollHeight - scroller.clientHeight - offset);
}

export function VirtualTimeline({ entries, focusMessageId, releaseBottom, searchMatchMessageId, searchMatchMessageIds, ...shared }: VirtualTimelineProps) {
  const { scrollRef, state: stick, scrollToBottom } = useStickToBottomContext();
  const lockedToBottom = useCallback(() => stick.isAtBottom, [stick]);
  const holdBottom = useCallback(() => void scrollToBottom('instant'), [scrollToBottom]);
  const [list, setList] = useState<HTMLDivElement | null>(null);
  const scrollMargin = useOffsetInScroller(list, scrollRef.current);
  const ownScroll = useRef<number | null>(null);
  useReleaseOnScrollUp(list ? scrollRef.current : null, lockedToBottom, releaseBottom, ownScroll);
  useHoldBottomThroughShrink(list ? scrollRef.current : null, lockedToBottom, holdBottom);
  const entriesRef = useRef(entries);
  entriesRef.current = entries;
  const keyOf = useKeyOf(entries);
  const estimateSize = useCallback((index: number) => {
    const entry = entriesRef.current[index];
    return entry ? estimateEntryHeight(entry) : 0;
  }, []);

  // The entry holding keyboard focus stays mounted while it is scrolled away.
  const [focusedKey, setFocusedKey] = useState<string | null>(null);
  const focusedIndex = focusedKey === null ? -1 : entries.findIndex((entry) => entry.key === focusedKey);
  const rangeExtractor = useCallback(
    (range: Range) => {
      const indexes = defaultRangeExtractor(range);
      if (focusedIndex < 0 || indexes.includes(focusedIndex)) return indexes;
      return [...indexes, focusedIndex].sort((a, b) => a - b);
    },
    [focusedIndex],
  );
  const onFocus = useCallback((event: FocusEvent<HTMLDivElement>) => {
    const key = (event.target as Element).closest?.('[data-entry-key]')?.getAttribute('data-entry-key');
    if (key) setFocusedKey(key);
  }, []);
  const onBlur = useCallback((event: FocusEvent<HTMLDivElement>) => {
    if (!(event.relatedTarget instanceof Node) || !event.currentTarget.contains(event.relatedTarget)) setFocusedKey(null);
  }, []);

  const overscan = useGrowingOverscan();

  const virtualizer = useVirtualizer({
    count: entries.length,
    getScrollElement: () => scrollRef.current,
    observeElementRect: observeViewport,
    estimateSize,
    measureElement: measureEntry,
    getItemKey: keyOf,
    rangeExtractor,
    overscan,
    gap: ENTRY_GAP_PX,
    scrollMargin,
    // Entries that arrive above the view (earlier messages) leave what is in view where it was.
    anchorTo: 'end',
    // A session opens at its newest message: lay out the last entries first.
    initialOffset: () => Number.MAX_SAFE_INTEGER,
    // The mounted entries lie in the flow, so a measurement needs no render in
    // the same task to keep them in place; one in the resize observer's
    // callback would mount entries (and change sizes) within its delivery.
    useFlushSync: false,
    scrollToFn: (offset, options, instance) => {
      elementScroll(offset, { ...options, adjustments: keepBottom(instance.scrollElement, offset, options.adjustments, stick.isAtBottom) }, instance);
      const top = instance.scrollElement?.scrollTop;
      ownScroll.current = top ?? null;
      // Nor does StickToBottom take it for the reader's: it lets go on a move up it did not make.
      if (top !== undefined) stick.ignoreScrollToTop = top;
    },
  });

  const reveal = useCallback(
    (messageId: string) => {
      const index = entryIndexOf(entriesRef.current, messageId);
      if (index < 0) return false;
      releaseBottom();
      virtualizer.scrollToIndex(index, { align: 'center' });
      return true;
    },
    [virtualizer, releaseBottom],
  );
  useFocusScroll(focusMessageId, entries.length, reveal);

  const items = virtualizer.getVirtualItems();
  const { flow, apart } = splitFlow(items, focusedIndex);
  const first = flow[0];
  const last = flow[flow.length - 1];
  const total = virtualizer.getTotalSize();
  // The mounted run of entries lies in the list's flow between two spacers
  // (the estimated or measured height of the entries before and after it),
  // so an entry that grows (a streaming reply) grows the list in the same
  // layout. Had the list's height followed it only when the entry's resize
  // was observed, the content above it in the tree would have changed size
  // within the resize observers' delivery: a second pass each time and the
  // "ResizeObserver loop" warning.
  const spaceBefore = first ? first.start - scrollMargin : 0;
  const spaceAfter = last ? Math.max(0, total - (last.end - scrollMargin)) : 0;
  const row = (item: VirtualItem, style?: CSSProperties) => {
    const entry = entries[item.index];
    if (!entry) return null;
    return (
      <div
        key={item.key}
        ref={virtualizer.measureElement}
        data-index={item.index}
        data-entry-key={entry.key}
        className={cn('flex w-full flex-col gap-5', style && 'absolute top-0 left-0')}
        style={style}
      >
        <TimelineEntryRow entry={entry} searchMatchMessageId={searchMatchMessageId} searchMatchMessageIds={searchMatchMessageIds} {...shared} />
      </div>
    );
  };
  return (
    <div
      ref={setList}
      data-testid="chat-timeline-rows"
      data-entry-count={entries.length}
      data-overscan={overscan}
      className="relative flex w-full flex-col"
      style={{ gap: ENTRY_GAP_PX, paddingTop: spaceBefore, paddingBottom: spaceAfter, minHeight: first ? undefined : total }}
      onFocus={onFocus}
      onBlur={onBlur}
    >
      {/* In index order, so a row never moves in the DOM (a moved row would lose the focus it keeps). */}
      {items.map((item) => row(item, apart.includes(item) ? { transform: `translateY(${item.start - scrollMargin}px)` } : undefined))}
    </div>
  );
}

/**
 * The mounted entries in one unbroken run (laid out in the list's flow), and
 * the entry kept mounted for keyboard focus when it lies away from that run
 * (placed where the virtualiser puts it).
 */
export function splitFlow(items: readonly VirtualItem[], focusedIndex: number): { flow: readonly VirtualItem[]; apart: readonly VirtualItem[] } {
  const at = items.findIndex((item) => item.index === focusedIndex);
  const joined = (i: number) => (items[i - 1] && items[i - 1].index === focusedIndex - 1) || (items[i + 1] && items[i + 1].index === focusedIndex + 1);
  if (at < 0 || items.length < 2 || joined(at)) return { flow: items, apart: [] };
  return { flow: items.filter((_, i) => i !== at), apart: [items[at]] };
}
