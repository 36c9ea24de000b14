import { describe, expect, it } from 'vitest';

import { runningLabel } from './sandbox-worker-dialog';

describe('sandbox creation button', () => {
  const progress = (stage: string) => ({ runId: 'r', stage, logs: [], error: null, containerName: null });
  it.each([
    [null, '正在创建...'],
    ['Checking Docker…', '正在创建...'],
    ['Waiting for Corvina server...', '正在创建...'],
    ['Corvina server is ready.', '正在连接...'],
    ['Connecting sandbox workspace…', '正在连接...'],
  ])('%s -> %s', (stage, label) => {
    expect(runningLabel(stage === null ? null : progress(stage))).toBe(label);
  });
});
