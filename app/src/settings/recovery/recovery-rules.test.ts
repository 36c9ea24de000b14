import { describe, expect, it } from 'vitest';

import { cacheRepairStatus, cacheRepairSummary, installLog, installStatus } from './recovery-texts';

describe('install texts', () => {
  it.each([
    [{ ok: true, status: 0, stdout: ' added 1 package \n', stderr: '' }, 'added 1 package', 'OpenCode 安装已完成。'],
    [{ ok: false, status: 1, stdout: 'step 1', stderr: ' EACCES \n' }, 'step 1\nEACCES', 'EACCES'],
    [{ ok: false, status: 1, stdout: '', stderr: '' }, '', 'OpenCode 安装失败。'],
  ])('%#', (result, log, status) => {
    expect([installLog(result), installStatus(result)]).toEqual([log, status]);
  });
});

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
