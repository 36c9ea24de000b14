import { describe, expect, it } from 'vitest';
import { routeSessionIdFromPath } from './route-session-id';

describe('routeSessionIdFromPath', () => {
  it.each([
    ['/session/ses_1', 'ses_1'],
    ['/session/ses%2F1%20x', 'ses/1 x'],
    ['/session/%E0%A4%A', '%E0%A4%A'],
    ['/session/%', '%'],
    ['/session/ ', null],
    ['/session/', null],
    ['/session', null],
    ['/settings/general', null],
    [null, null],
  ])('%j -> %j', (path, want) => {
    expect(routeSessionIdFromPath(path)).toBe(want);
  });
});
