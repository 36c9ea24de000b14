// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { abortableSleep, runEventSubscription } from './run-event-subscription';

async function* items(...values: unknown[]) {
  for (const value of values) yield value;
}
async function* broken(...values: unknown[]) {
  for (const value of values) yield value;
  throw new Error('connection reset');
}

/** Runs the loop with scripted subscribe outcomes; stops after the script ends. */
async function run(script: Array<'fail' | AsyncIterable<unknown>>, maxDelayMs?: number) {
  const controller = new AbortController();
  const log: string[] = [];
  const waits: number[] = [];
  let attempt = 0;
  await runEventSubscription({
    signal: controller.signal,
    subscribe: async () => {
      const step = script[attempt++];
      if (step === undefined) {
        controller.abort();
        throw new Error('done');
      }
      if (step === 'fail') throw new Error('refused');
      return step;
    },
    onItem: (item) => log.push(`item:${String(item)}`),
    onConnected: () => log.push('connected'),
    onDisconnected: (error) => void log.push(`disconnected:${error instanceof Error ? error.message : 'ended'}`),
    sleep: async (ms) => {
      waits.push(ms);
    },
    maxDelayMs,
  });
  return { log, waits, attempts: attempt };
}

describe('runEventSubscription', () => {
  it('backs off 1, 2, 4, 5, 5 s while subscribing fails', async () => {
    const { waits, log } = await run(['fail', 'fail', 'fail', 'fail', 'fail']);
    expect(waits).toEqual([1000, 2000, 4000, 5000, 5000]);
    expect(log).not.toContain('connected');
  });

  it('with a cap of 1 s (a local engine, whose state is read after each failure) tries every second', async () => {
    const { waits } = await run(['fail', 'fail', 'fail', items('a'), 'fail'], 1000);
    expect(waits).toEqual([1000, 1000, 1000, 1000, 1000]);
  });

  it('a successful subscribe resets the delay to 1 s', async () => {
    const { waits, log } = await run(['fail', 'fail', 'fail', items('a', 'b'), 'fail', 'fail']);
    expect(waits).toEqual([1000, 2000, 4000, 1000, 2000, 4000]);
    expect(log.filter((line) => line.startsWith('item:'))).toEqual(['item:a', 'item:b']);
  });

  it('reads items in order, and a broken stream is retried after reporting the failure', async () => {
    const { log, waits } = await run([broken('x', 'y'), items('z')]);
    expect(log).toEqual([
      'connected', 'item:x', 'item:y', 'disconnected:connection reset',
      'connected', 'item:z', 'disconnected:ended',
    ]);
    expect(waits).toEqual([1000, 1000]);
  });

  it('abort while reading ends the loop without waiting or reconnecting', async () => {
    const controller = new AbortController();
    let subscribes = 0;
    const waits: number[] = [];
    const seen: unknown[] = [];
    await runEventSubscription({
      signal: controller.signal,
      subscribe: async () => {
        subscribes++;
        return items(1, 2, 3);
      },
      onItem: (item) => {
        seen.push(item);
        if (item === 2) controller.abort();
      },
      sleep: async (ms) => void waits.push(ms),
    });
    expect({ subscribes, seen, waits }).toEqual({ subscribes: 1, seen: [1, 2], waits: [] });
  });

  it('a failing recovery step does not end the loop', async () => {
    const controller = new AbortController();
    let subscribes = 0;
    await runEventSubscription({
      signal: controller.signal,
      subscribe: async () => {
        if (++subscribes === 3) controller.abort();
        throw new Error('refused');
      },
      onItem: () => {},
      onDisconnected: () => Promise.reject(new Error('engine query failed')),
      sleep: async () => {},
    });
    expect(subscribes).toBe(3);
  });

  it('abortableSleep ends early on abort', async () => {
    const controller = new AbortController();
    const started = Date.now();
    const sleeping = abortableSleep(60_000, controller.signal);
    controller.abort();
    await sleeping;
    expect(Date.now() - started).toBeLessThan(1000);
  });
});
