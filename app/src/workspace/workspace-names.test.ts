import { describe, expect, it } from 'vitest';

import { workspaceDisplayName } from './workspace-names';

describe('workspaceDisplayName', () => {
  it.each([
    [{ id: 'w', displayName: ' 展示 ', name: 'n' }, '展示'],
    [{ id: 'w', displayName: ' ', tarnwellWorkspaceName: 'tw', name: 'n' }, 'tw'],
    [{ id: 'w', name: ' ', path: '/home/a/proj' }, '/home/a/proj'],
    [{ id: 'w' }, '工作区'],
    [null, '工作区'],
  ])('%j → %s', (workspace, want) => {
    expect(workspaceDisplayName(workspace)).toBe(want);
  });
});
