import { describe, expect, it } from 'vitest';

import { buildSessionTree } from './session-tree';
import { isWorkspaceOpen, setWorkspaceOpen, toggleAllWorkspaces, visibleRootSessions } from './sidebar-groups';

const s = (id: string, parentID?: string) => ({ id, title: id, parentID });

describe('buildSessionTree', () => {
  it('lights the root of a running child and keeps orphans as roots', () => {
    const tree = buildSessionTree([s('r1'), s('c1', 'r1'), s('g1', 'c1'), s('r2'), s('o', 'missing')], { g1: 'running', r2: 'idle' });
    expect(tree.roots.map((r) => r.id)).toEqual(['r1', 'r2', 'o']);
    expect([...tree.activeIds].sort()).toEqual(['c1', 'g1', 'r1']);
    expect(tree.ancestorIdsBySessionId.get('g1')).toEqual(['r1', 'c1']);
  });
});

describe('visibleRootSessions', () => {
  const roots = Array.from({ length: 7 }, (_, i) => s(`r${i}`));
  const tree = buildSessionTree([...roots, s('child', 'r6')], {});

  it.each([
    [5, null, ['r0', 'r1', 'r2', 'r3', 'r4']],
    [7, null, ['r0', 'r1', 'r2', 'r3', 'r4', 'r5', 'r6']],
    [5, 'child', ['r0', 'r1', 'r2', 'r3', 'r4', 'r6']],
    [5, 'r5', ['r0', 'r1', 'r2', 'r3', 'r4', 'r5']],
    [5, 'r1', ['r0', 'r1', 'r2', 'r3', 'r4']],
  ])('preview %i with active %s', (count, active, ids) => {
    expect(visibleRootSessions(tree, count, active).map((r) => r.id)).toEqual(ids);
  });
});

describe('workspace expansion', () => {
  it('opens the selected workspace by default and keeps a hand-opened one open', () => {
    let overrides = setWorkspaceOpen({}, 'b', true, 'a');
    expect(overrides).toEqual({ b: true });
    expect(isWorkspaceOpen(overrides, 'a', 'a')).toBe(true);
    // Selecting b: a closes by default, b stays open; the override now equals the default and goes.
    expect(isWorkspaceOpen(overrides, 'a', 'b')).toBe(false);
    overrides = setWorkspaceOpen(overrides, 'b', true, 'b');
    expect(overrides).toEqual({});
  });

  it('toggles all to the opposite of "all open"', () => {
    expect(toggleAllWorkspaces(['a', 'b'], {}, 'a')).toEqual({ b: true });
    expect(toggleAllWorkspaces(['a', 'b'], { b: true }, 'a')).toEqual({ a: false });
  });
});
