import { describe, expect, it } from 'vitest';

import { extractRunLog, flattenRunPages, nextRunsOffset, relativeRunTime, runSummary, type JobRun, type RunsPage } from './runs';

const run = (id: number, extra: Partial<JobRun> = {}): JobRun => ({ runId: `run-${id}`, status: 'success', ...extra });
const page = (offset: number, ids: number[], hasMore: boolean, total = 45): RunsPage => ({
  runs: ids.map((id) => run(id)),
  total,
  offset,
  limit: 20,
  hasMore,
  nextOffset: hasMore ? offset + ids.length : null,
});

describe('run history pages', () => {
  it('keeps each run id once when a new run shifts the pages under the reader', () => {
    // Between the first and the second request two new runs arrived, so the
    // second page starts with the last two runs of the first one.
    const first = page(0, Array.from({ length: 20 }, (_, i) => 100 - i), true);
    const second = page(20, Array.from({ length: 20 }, (_, i) => 82 - i), true);
    const third = page(40, [62, 61, 60, 59, 58, 57, 56], false);
    const runs = flattenRunPages([first, second, third]);
    const ids = runs.map((r) => r.runId);
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids).toHaveLength(45);
    expect(ids[0]).toBe('run-100');
    expect(ids.at(-1)).toBe('run-56');
  });

  it('asks for the next page while there is one and stops at the last', () => {
    expect(nextRunsOffset(page(0, [1, 2], true))).toBe(2);
    expect(nextRunsOffset(page(20, [1], false))).toBeUndefined();
    expect(flattenRunPages(undefined)).toEqual([]);
  });
});

describe('run summaries', () => {
  it.each([
    [{ resultContent: '\n  First line\nsecond', error: 'e' }, 'First line'],
    [{ resultContent: '  ', error: ' boom ' }, 'boom'],
    [{ status: 'failed', exitCode: 2 }, '执行失败 · 退出码 2'],
    [{ status: 'failed' }, '执行失败'],
    [{ status: 'running' }, '正在执行'],
    [{ status: 'skipped' }, '本次运行已跳过'],
    [{ status: 'success' }, '执行完成'],
  ])('%j reads %s', (fields, want) => {
    expect(runSummary({ runId: 'r', ...fields } as JobRun)).toBe(want);
  });

  it.each([
    [null, '从未运行'],
    ['later', 'later'],
    ['2026-01-01T11:59:40Z', '刚刚'],
    ['2026-01-01T11:15:00Z', '45 分钟前'],
    ['2026-01-01T12:10:00Z', '10 分钟后'],
    ['2026-01-01T07:00:00Z', '5 小时前'],
    ['2025-12-29T12:00:00Z', '3 天前'],
  ])('the last run at %s reads %s', (value, want) => {
    expect(relativeRunTime(value, Date.parse('2026-01-01T12:00:00Z'))).toBe(want);
  });
});

describe('extractRunLog', () => {
  const tail = [
    'left over from an older run',
    '\u001b[32m=== Tarnwell automation run 2026-01-01T09:00:00.000Z ===\u001b[0m',
    'prompt: one',
    'finished 2026-01-01T09:00:05.000Z status success',
    '=== Skipped 2026-01-01T10:00:00.000Z ===',
    'overlapping run',
    '=== tarnwell AUTOMATION RUN 2026-01-01T11:00:00.000Z ===',
    '\ufffd[1;31mprompt: two\ufffd[0m',
    'finished 2026-01-01T11:00:09.000Z status failed',
  ].join('\n');

  it.each([
    [{ startedAt: '2026-01-01T09:00:00.000Z' }, '=== Tarnwell automation run 2026-01-01T09:00:00.000Z ===\nprompt: one\nfinished 2026-01-01T09:00:05.000Z status success'],
    [{ finishedAt: ' 2026-01-01T11:00:09.000Z ' }, '=== tarnwell AUTOMATION RUN 2026-01-01T11:00:00.000Z ===\nprompt: two\nfinished 2026-01-01T11:00:09.000Z status failed'],
    [{ startedAt: '2026-01-01T10:00:00.000Z' }, '=== Skipped 2026-01-01T10:00:00.000Z ===\noverlapping run'],
    [{ startedAt: '2027-01-01T00:00:00.000Z' }, null],
    [{}, null],
  ])('the run %j finds its block', (fields, want) => {
    expect(extractRunLog(tail, { runId: 'r', ...fields })).toBe(want);
  });

  it('drops lines before the first block and finds nothing in an empty tail', () => {
    expect(extractRunLog('left over from an older run', { startedAt: 'left' })).toBeNull();
    expect(extractRunLog(null, { startedAt: 'x' })).toBeNull();
  });

  it('takes the last block that names the time when two do', () => {
    const twice = '=== Tarnwell automation run A ===\nfirst\n=== Tarnwell automation run A ===\nsecond';
    expect(extractRunLog(twice, { startedAt: 'A' })).toBe('=== Tarnwell automation run A ===\nsecond');
  });
});
