import { notifyManager, QueryObserver } from '@tanstack/react-query';
import { describe, expect, it } from 'vitest';

import { createAppQueryClient } from './query-client';

describe('createAppQueryClient', () => {
  // React's query hooks subscribe through batchCalls, as here.
  it('tells batched subscribers of a cache change within the same task, before any timer', async () => {
    const client = createAppQueryClient();
    const observer = new QueryObserver(client, { queryKey: ['k'], enabled: false });
    const seen: unknown[] = [];
    const unsubscribe = observer.subscribe(notifyManager.batchCalls((result) => seen.push(result.data)));
    let timerFired = false;
    const timer = setTimeout(() => (timerFired = true), 0);

    client.setQueryData(['k'], 1);
    client.setQueryData(['k'], 2);
    expect(seen).toEqual([]);
    await new Promise<void>((resolve) => queueMicrotask(resolve));
    await Promise.resolve();

    expect(timerFired).toBe(false);
    expect(seen).toEqual([1, 2]);
    clearTimeout(timer);
    unsubscribe();
  });
});
