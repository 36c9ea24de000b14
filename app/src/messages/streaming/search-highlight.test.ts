import { describe, expect, it } from 'vitest';
import { findHighlightRanges, searchHighlightRanges, searchRowState } from './search-highlight';

describe('findHighlightRanges', () => {
  it.each([
    ['config and CONFIG', 'Config', [[0, 6], [11, 17]]],
    ['aaaa', 'aa', [[0, 2], [2, 4]]],
    ['aaa', 'aa', [[0, 2]]],
    ['nothing here', 'x', []],
    ['text', '   ', []],
    ['', 'a', []],
    ['İstanbul config', 'config', [[9, 15]]],
    ['  padded  ', ' padded ', [[2, 8]]],
  ])('%j / %j', (text, query, want) => {
    expect(findHighlightRanges(text, query).map((r) => [r.start, r.end])).toEqual(want);
  });
});

describe('searchHighlightRanges', () => {
  const row = () => {
    const root = document.createElement('div');
    root.innerHTML = '<p>Edit the config file.</p><p>CONFIG <code>config</code></p><pre>config</pre><p>   </p>';
    return root;
  };

  it('finds matches in paragraphs but not in code, keeping the letters as written', () => {
    const root = row();
    const before = root.innerHTML;
    const ranges = searchHighlightRanges(root, 'Config');
    expect(ranges.map((r) => r.toString())).toEqual(['config', 'CONFIG']);
    expect(root.innerHTML).toBe(before);
  });

  it('gives nothing for a blank query', () => {
    expect(searchHighlightRanges(row(), '  ')).toEqual([]);
  });
});

describe('searchRowState', () => {
  const set = new Set(['m2', 'm3']);
  it.each<[string[], string | null, string]>([
    [['m1'], 'm1', 'current'],
    [['m2'], 'm1', 'match'],
    [['m4', 'm3'], null, 'match'],
    [['m4'], null, 'none'],
  ])('%j with current %s -> %s', (ids, current, want) => {
    expect(searchRowState(ids, set, current)).toBe(want);
  });
});
