import { describe, expect, it } from 'vitest';

import { applyWindowChrome } from './window-chrome';

describe('applyWindowChrome', () => {
  it.each([
    [{ desktop: true, mac: true }, true, 'macos-custom', true],
    [{ desktop: true, mac: false }, true, 'frameless', false],
    [{ desktop: true, mac: false }, false, undefined, true],
    [{ desktop: false, mac: true }, true, undefined, true],
  ])('%j hide=%s gives %s with decorations %s', (env, hide, chrome, decorations) => {
    const dataset: DOMStringMap = { windowChrome: 'stale' };
    expect(applyWindowChrome(dataset, hide, env)).toBe(decorations);
    expect(dataset.windowChrome).toBe(chrome);
  });
});
