import { act, render } from '@testing-library/react';
import { useLayoutEffect, useRef, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { SEARCH_HIGHLIGHT_NAME } from './search-highlight-registry';
import { createSearchQuerySource, SearchQueryContext } from './search-query-source';
import { useTimelineSearchHighlight } from './use-search-highlight';

class FakeHighlight extends Set<Range> {
  constructor(...ranges: Range[]) {
    super(ranges);
  }
}

const registry = new Map<string, FakeHighlight>();
const nextFrame = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));
const highlighted = () => [...(registry.get(SEARCH_HIGHLIGHT_NAME) ?? [])].map((range) => range.toString());

function RowBody({ id, body }: { id: string; body: string }) {
  const ref = useRef<HTMLDivElement>(null);
  useTimelineSearchHighlight(ref, true, body);
  return (
    <div ref={ref} data-row={id}>
      <p>{body}</p>
      <pre>
        <code>const config = CONFIG;</code>
      </pre>
      <p>
        Inline <code>config</code> stays plain.
      </p>
    </div>
  );
}

/** A matching row under a timeline whose search text is `query`. */
function Row({ id, query, body }: { id: string; query: string; body: string }) {
  const [source] = useState(createSearchQuerySource);
  useLayoutEffect(() => source.set(query), [source, query]);
  return (
    <SearchQueryContext.Provider value={source}>
      <RowBody id={id} body={body} />
    </SearchQueryContext.Provider>
  );
}

describe('useTimelineSearchHighlight', () => {
  beforeEach(() => {
    registry.clear();
    Object.assign(globalThis, { CSS: { highlights: registry }, Highlight: FakeHighlight });
  });
  afterEach(() => {
    delete (globalThis as { CSS?: unknown }).CSS;
    delete (globalThis as { Highlight?: unknown }).Highlight;
  });

  it('marks every occurrence outside code on the next frame, and clearing the query removes the highlight', async () => {
    const { rerender, container } = render(<Row id="a" query="Config" body="Edit config, then the CONFIG file." />);
    expect(registry.size).toBe(0);
    await nextFrame();
    expect(highlighted()).toEqual(['config', 'CONFIG']);
    const ranges = [...registry.get(SEARCH_HIGHLIGHT_NAME)!];
    expect(ranges.every((range) => !range.startContainer.parentElement?.closest('code, pre'))).toBe(true);
    // The row's DOM is never rewritten.
    expect(container.querySelectorAll('mark')).toHaveLength(0);

    rerender(<Row id="a" query="" body="Edit config, then the CONFIG file." />);
    expect(registry.has(SEARCH_HIGHLIGHT_NAME)).toBe(false);
  });

  it('follows content changes and joins the ranges of several rows; an unmounted row takes its ranges away', async () => {
    const { rerender } = render(
      <>
        <Row key="a" id="a" query="config" body="config one" />
        <Row key="b" id="b" query="config" body="no match here" />
      </>,
    );
    await nextFrame();
    expect(highlighted()).toEqual(['config']);
    rerender(
      <>
        <Row key="a" id="a" query="config" body="config one" />
        <Row key="b" id="b" query="config" body="now Config twice: config" />
      </>,
    );
    await nextFrame();
    expect(highlighted()).toEqual(['config', 'Config', 'config']);
    rerender(<Row key="b" id="b" query="config" body="now Config twice: config" />);
    expect(highlighted()).toEqual(['Config', 'config']);
  });

  it('does nothing where the page has no custom highlights', async () => {
    delete (globalThis as { CSS?: unknown }).CSS;
    render(<Row id="a" query="config" body="config" />);
    await nextFrame();
    expect(registry.size).toBe(0);
  });
});
