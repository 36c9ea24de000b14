import { describe, expect, it } from 'vitest';

import { runningLabel } from './sandbox-worker-dialog';

describe('sandbox creation button', () => {
  const progress = (stage: string) => ({ runId: 'r', stage, logs: [], error: null, containerName: null });
  it.each([
    [null, '正在创建...'],
    ['正在检查 Docker…', '正在创建...'],
    ['正在等待 Corvina 服务器…', '正在创建...'],
    ['Corvina 服务器已就绪。', '正在连接...'],
    ['正在连接沙盒工作区…', '正在连接...'],
  ])('%s -> %s', (stage, label) => {
    expect(runningLabel(stage === null ? null : progress(stage))).toBe(label);
  });
});
