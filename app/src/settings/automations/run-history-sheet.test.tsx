import { QueryClient, QueryClientProvider, useInfiniteQuery } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { RunHistorySheet } from './run-history-sheet';
import { nextRunsOffset, RUNS_PAGE_SIZE, type JobRun, type RunsPage } from './runs';
import type { AutomationsData } from './use-automations-data';

// A server whose history grows while the reader pages: every request after
// the first sees `arrivals` more runs at the top, so each page repeats the
// tail of the one before.
function growingServer(total: number, arrivals: number) {
  let requests = 0;
  return async (offset: number): Promise<RunsPage> => {
    const grown = total + arrivals * requests;
    requests += 1;
    const ids = Array.from({ length: grown }, (_, i) => grown - i);
    const runs: JobRun[] = ids.slice(offset, offset + RUNS_PAGE_SIZE).map((id) => ({ runId: `run-${id}`, status: 'success', startedAt: '2026-01-01T00:00:00Z', resultContent: `run ${id}` }));
    const hasMore = offset + RUNS_PAGE_SIZE < grown;
    return { runs, total: grown, offset, limit: RUNS_PAGE_SIZE, hasMore, nextOffset: hasMore ? offset + RUNS_PAGE_SIZE : null };
  };
}

function Harness({ fetchPage }: { fetchPage: (offset: number) => Promise<RunsPage> }) {
  const runs = useInfiniteQuery({ queryKey: ['runs'], queryFn: ({ pageParam }) => fetchPage(pageParam), initialPageParam: 0, getNextPageParam: nextRunsOffset });
  const data = { runs, logs: { data: null }, refresh: async () => {} } as unknown as AutomationsData;
  return <RunHistorySheet job={{ slug: 'job', name: 'job', schedule: '0 9 * * 1-5', run: { title: '日报' } }} data={data} awaiting={false} onClose={() => {}} />;
}

describe('the run history', () => {
  it('pages with "加载更多记录" until no more, each run once although the pages overlap', async () => {
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    render(
      <QueryClientProvider client={client}>
        <Harness fetchPage={growingServer(50, 3)} />
      </QueryClientProvider>,
    );
    await screen.findByText('已加载 20 / 50 条');
    let clicks = 0;
    while (screen.queryByRole('button', { name: '加载更多记录' })) {
      fireEvent.click(screen.getByRole('button', { name: '加载更多记录' }));
      clicks += 1;
      await waitFor(() => expect(screen.queryByText('加载中...')).toBeNull());
    }
    await screen.findByText('已显示全部记录');
    const ids = screen.getAllByTestId('run-entry').map((row) => row.getAttribute('data-run-id'));
    expect(new Set(ids).size).toBe(ids.length);
    // The first page saw 50 runs, the others 53 and 56: the runs 1..56 that
    // fell into some page, the three newest only once they were asked for.
    expect(ids[0]).toBe('run-50');
    expect(ids).toContain('run-1');
    expect(clicks).toBeGreaterThanOrEqual(2);
  });

  it('opens a run on its result and a run without one on its error', async () => {
    const client = new QueryClient();
    const page: RunsPage = { runs: [{ runId: 'a', status: 'failed', error: 'boom', exitCode: 2 }], total: 1, offset: 0, limit: 20, hasMore: false, nextOffset: null };
    render(
      <QueryClientProvider client={client}>
        <Harness fetchPage={async () => page} />
      </QueryClientProvider>,
    );
    fireEvent.click(await screen.findByText(/boom · 结束于/));
    expect(screen.getByTestId('run-log')).toHaveValue('boom');
  });
});
