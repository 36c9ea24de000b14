import { describe, expect, it } from 'vitest';

import { isNewSessionPath, sessionIdFromPath, settingsSectionFromPath } from './path-helpers';

describe('path helpers', () => {
  it.each([
    ['/session/abc', 'abc'],
    ['/session/ses%2F1%20x', 'ses/1 x'],
    ['/session/', null],
    ['/session', null],
    ['/settings/general', null],
  ])('session id of %s is %s', (path, id) => {
    expect(sessionIdFromPath(path)).toBe(id);
  });

  it.each([
    ['/settings/MCP', 'mcp'],
    ['/settings/', null],
    ['/session/x', null],
  ])('settings section of %s is %s', (path, section) => {
    expect(settingsSectionFromPath(path)).toBe(section);
  });

  it.each([
    ['/', true],
    ['/session', true],
    ['/session/', false],
    ['/settings/general', false],
  ])('%s opens the new-session view: %s', (path, open) => {
    expect(isNewSessionPath(path)).toBe(open);
  });
});
