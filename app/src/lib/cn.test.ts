import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const merge = vi.hoisted(() => ({ calls: 0 }));
vi.mock('tailwind-merge', async (importOriginal) => {
  const actual = await importOriginal<typeof import('tailwind-merge')>();
  return {
    ...actual,
    twMerge: (...lists: Parameters<typeof actual.twMerge>) => {
      merge.calls += 1;
      return actual.twMerge(...lists);
    },
  };
});

import { CLASS_MERGES_KEY, cn, forgetClassMerges, stopKeepingClassMerges } from './cn';

// What the page stored under the key, once the write has come.
function stored(): { build: string; merges: Record<string, string> } {
  vi.runOnlyPendingTimers();
  return JSON.parse(window.localStorage.getItem(CLASS_MERGES_KEY) ?? 'null');
}

describe('cn', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    window.localStorage.clear();
    forgetClassMerges();
    merge.calls = 0;
  });
  afterEach(() => {
    forgetClassMerges();
    vi.useRealTimers();
  });

  it.each([
    [['px-2 py-1', 'px-4'], 'py-1 px-4'],
    [['text-sm', false, undefined, 'text-lg font-medium'], 'text-lg font-medium'],
    [['bg-accent', { 'bg-muted': true, hidden: false }], 'bg-muted'],
    [['flex', ['items-center', 'gap-2']], 'flex items-center gap-2'],
    [[], ''],
  ])('merges %j as tailwind-merge does', (inputs, expected) => {
    expect(cn(...inputs)).toBe(expected);
    // The same again, now from what this page kept.
    expect(cn(...inputs)).toBe(expected);
  });

  it('keeps the merges for the next start of this build, which answers them without merging', () => {
    expect(cn('px-2', 'px-4 hover:bg-accent')).toBe('px-4 hover:bg-accent');
    expect(cn('rounded-md', 'rounded-full')).toBe('rounded-full');
    expect(window.localStorage.getItem(CLASS_MERGES_KEY)).toBeNull(); // written a while after, once
    expect(stored().merges).toEqual({ 'px-2 px-4 hover:bg-accent': 'px-4 hover:bg-accent', 'rounded-md rounded-full': 'rounded-full' });

    forgetClassMerges(); // a new start of the page
    merge.calls = 0;
    expect(cn('px-2', 'px-4 hover:bg-accent')).toBe('px-4 hover:bg-accent');
    expect(cn('rounded-md rounded-full')).toBe('rounded-full');
    expect(merge.calls).toBe(0);
    // A text not kept is merged, and added to what is kept.
    expect(cn('p-1 p-3')).toBe('p-3');
    expect(merge.calls).toBe(1);
    expect(Object.keys(stored().merges)).toEqual(['px-2 px-4 hover:bg-accent', 'rounded-md rounded-full', 'p-1 p-3']);
  });

  it.each([
    ['another build', () => JSON.stringify({ build: 'corvina-app://localhost/assets/index-OLD.js', merges: { 'px-2 px-4': 'px-2' } })],
    ['text that is not JSON', () => '{"build":'],
    ['merges that are not texts', () => JSON.stringify({ build: stored().build, merges: { 'px-2 px-4': 7 } })],
  ])('merges afresh over kept merges of %s', (_, text) => {
    cn('m-1');
    const kept = text();
    window.localStorage.setItem(CLASS_MERGES_KEY, kept);
    forgetClassMerges();
    merge.calls = 0;
    expect(cn('px-2 px-4')).toBe('px-4');
    expect(merge.calls).toBe(1);
    expect(stored().merges).toEqual({ 'px-2 px-4': 'px-4' });
  });

  it('writes nothing back into a storage the wipe cleared', () => {
    cn('px-2 px-4');
    stopKeepingClassMerges();
    window.localStorage.clear();
    expect(cn('px-2 px-4')).toBe('px-4');
    expect(cn('m-1 m-2')).toBe('m-2');
    vi.runOnlyPendingTimers();
    expect(window.localStorage.getItem(CLASS_MERGES_KEY)).toBeNull();
  });
});
