import { afterEach, describe, expect, it, vi } from 'vitest';

import { applyFontZoom, fontZoomShortcut, FONT_SIZE_VARIABLE } from './font-zoom';
import type { HostBridge } from './host';

const key = (over: Partial<KeyboardEvent>) => ({ ctrlKey: false, metaKey: false, altKey: false, code: '', key: '', ...over });

describe('fontZoomShortcut', () => {
  it.each([
    [key({ ctrlKey: true, key: '=' }), 'in'],
    [key({ ctrlKey: true, code: 'NumpadAdd' }), 'in'],
    [key({ metaKey: true, key: '-' }), 'out'],
    [key({ ctrlKey: true, key: '_' }), 'out'],
    [key({ ctrlKey: true, code: 'Digit0' }), 'reset'],
    [key({ ctrlKey: true, altKey: true, key: '=' }), undefined],
    [key({ key: '=' }), undefined],
    [key({ ctrlKey: true, key: 'k' }), undefined],
  ])('%j → %s', (event, want) => {
    expect(fontZoomShortcut(event)).toBe(want);
  });
});

describe('applyFontZoom', () => {
  afterEach(() => {
    delete window.__CORVINA__;
    document.documentElement.style.removeProperty(FONT_SIZE_VARIABLE);
  });

  it('sets the root font size in the web preview', async () => {
    await expect(applyFontZoom(1.2)).resolves.toBe(1.2);
    expect(document.documentElement.style.getPropertyValue(FONT_SIZE_VARIABLE)).toBe('19.2px');
  });

  it('zooms the web view in the desktop host and removes the variable', async () => {
    const host = vi.fn().mockResolvedValue(null);
    window.__CORVINA__ = { host } as unknown as HostBridge;
    document.documentElement.style.setProperty(FONT_SIZE_VARIABLE, '20px');
    await applyFontZoom(1.2);
    expect(host).toHaveBeenCalledWith('webview', 'set_zoom', { value: 1.2 });
    expect(document.documentElement.style.getPropertyValue(FONT_SIZE_VARIABLE)).toBe('');
  });

  it('falls back to the variable when the host refuses', async () => {
    window.__CORVINA__ = { host: vi.fn().mockRejectedValue('refused') } as unknown as HostBridge;
    await applyFontZoom(0.9);
    expect(document.documentElement.style.getPropertyValue(FONT_SIZE_VARIABLE)).toBe('14.4px');
  });
});
