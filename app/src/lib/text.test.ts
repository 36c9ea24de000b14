import { describe, expect, it } from 'vitest';

import { formatShortDateTime, truncateText } from './text';

describe('truncateText', () => {
  it('collapses white space and cuts with an ellipsis', () => {
    expect(truncateText('   a    \n  b   ')).toBe('a b');
    const long = 'x'.repeat(100);
    expect(truncateText(long)).toBe(`${'x'.repeat(71)}…`);
    expect(truncateText('abcdef', 4)).toBe('abc…');
    expect(truncateText('abcd', 4)).toBe('abcd');
  });
});

describe('formatShortDateTime', () => {
  it.each([0, undefined, null, Number.NaN, Number.POSITIVE_INFINITY])('gives N/A for %s', (value) => {
    expect(formatShortDateTime(value as number)).toBe('N/A');
  });

  it('writes month, day and a 24-hour time', () => {
    const text = formatShortDateTime(new Date(2026, 2, 5, 23, 7).getTime());
    expect(text).toContain('3/5');
    expect(text).toContain('23:07');
  });
});
