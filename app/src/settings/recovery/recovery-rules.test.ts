import { describe, expect, it } from 'vitest';

import { cacheRepairStatus, cacheRepairSummary } from './recovery-texts';

describe('cache repair texts', () => {
  it.each([
    [{ removed: ['/c/a'], missing: ['/c/b'], errors: ['/c/d: busy'] }, '已删除 1 项，缺失 1 项，错误 1 项。'],
    [{ removed: ['/c/a', '/c/e'], missing: ['/c/b'], errors: [] }, '已删除 2 个缓存路径，并跳过 1 个缺失路径。'],
    [{ removed: [], missing: ['/c/b'], errors: [] }, '已删除 0 个缓存路径，并跳过 1 个缺失路径。'],
    [{ removed: [], missing: [], errors: [] }, '未找到 OpenCode 缓存项。'],
  ])('%#', (reset, want) => {
    expect(cacheRepairStatus(reset)).toBe(want);
  });

  it('writes the three lists with a two-space indent', () => {
    expect(cacheRepairSummary({ removed: ['a'], missing: [], errors: [] })).toBe('{\n  "removed": [\n    "a"\n  ],\n  "missing": [],\n  "errors": []\n}');
  });
});
