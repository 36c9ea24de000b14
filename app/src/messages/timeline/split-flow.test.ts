import type { VirtualItem } from '@tanstack/react-virtual';
import { describe, expect, it } from 'vitest';

import { splitFlow } from './virtual-timeline';

const items = (...indexes: number[]) => indexes.map((index) => ({ index, key: `k${index}`, start: index * 100, end: index * 100 + 80, size: 80, lane: 0 }) as VirtualItem);
const indexes = (list: readonly VirtualItem[]) => list.map((item) => item.index);

describe('splitFlow', () => {
  // [mounted indexes, focused index, in the flow, apart]
  const cases: [string, number[], number, number[], number[]][] = [
    ['no focused entry', [10, 11, 12], -1, [10, 11, 12], []],
    ['the focused entry inside the run', [10, 11, 12], 11, [10, 11, 12], []],
    ['the focused entry right after the run', [10, 11, 12], 12, [10, 11, 12], []],
    ['the focused entry far below the run', [0, 1, 2, 390], 390, [0, 1, 2], [390]],
    ['the focused entry far above the run', [3, 200, 201, 202], 3, [200, 201, 202], [3]],
    ['the focused entry alone', [7], 7, [7], []],
  ];
  it.each(cases)('%s', (_, mounted, focused, flow, apart) => {
    const split = splitFlow(items(...mounted), focused);
    expect(indexes(split.flow)).toEqual(flow);
    expect(indexes(split.apart)).toEqual(apart);
  });
});
