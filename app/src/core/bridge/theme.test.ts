import { afterEach, describe, expect, it, vi } from 'vitest';

import { applyThemeMode, resolveThemeMode, watchSystemColorScheme } from './theme';

function fakeMedia(dark: boolean) {
  const listeners = new Set<(event: MediaQueryListEvent) => void>();
  const query = {
    matches: dark,
    addEventListener: (_: string, l: (event: MediaQueryListEvent) => void) => listeners.add(l),
    removeEventListener: (_: string, l: (event: MediaQueryListEvent) => void) => listeners.delete(l),
  };
  vi.stubGlobal('matchMedia', () => query);
  return {
    flip(next: boolean) {
      query.matches = next;
      for (const l of [...listeners]) l({ matches: next } as MediaQueryListEvent);
    },
    listeners,
  };
}

describe('theme', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ['light', true, 'light'],
    ['dark', false, 'dark'],
    ['system', true, 'dark'],
    ['system', false, 'light'],
  ] as const)('%s with a dark system %s resolves to %s', (mode, dark, want) => {
    fakeMedia(dark);
    expect(resolveThemeMode(mode)).toBe(want);
  });

  it('writes the root attributes of the resolved theme', () => {
    fakeMedia(false);
    applyThemeMode('dark');
    const root = document.documentElement;
    expect([root.dataset.theme, root.classList.contains('dark'), root.style.getPropertyValue('color-scheme')]).toEqual(['dark', true, 'dark']);
    applyThemeMode('light');
    expect([root.dataset.theme, root.classList.contains('dark')]).toEqual(['light', false]);
  });

  it('follows the system scheme while watched, and stops when unsubscribed', () => {
    const media = fakeMedia(false);
    const seen: boolean[] = [];
    const stop = watchSystemColorScheme((dark) => seen.push(dark));
    media.flip(true);
    stop();
    media.flip(false);
    expect(seen).toEqual([true]);
    expect(media.listeners.size).toBe(0);
  });
});
