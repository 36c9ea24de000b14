import { render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { appStore } from '../store/app-store';
import { resetAppStoreForTests } from '../store/test-helpers';
import type { HostBridge } from './host';
import { TitlebarController } from './titlebar-controller';

function platform(text: string) {
  Object.defineProperty(navigator, 'platform', { value: text, configurable: true });
}

describe('TitlebarController', () => {
  beforeEach(() => {
    localStorage.clear();
    localStorage.setItem('tarnwell.hideTitlebar', 'true');
  });
  afterEach(() => {
    delete window.__CORVINA__;
    delete document.documentElement.dataset.windowChrome;
    platform('');
  });

  it('on Linux in the desktop hides the frame and asks for no decorations', () => {
    platform('Linux x86_64');
    const invoke = vi.fn().mockResolvedValue(null);
    window.__CORVINA__ = { invoke } as unknown as HostBridge;
    resetAppStoreForTests();
    expect(appStore.state.hideTitlebar).toBe(true);
    render(<TitlebarController />);
    expect(document.documentElement.dataset.windowChrome).toBe('frameless');
    expect(invoke).toHaveBeenCalledWith('set_window_decorations', { decorations: false });
  });

  it('on macOS ignores a stored hide flag and keeps the decorations', () => {
    platform('MacIntel');
    const invoke = vi.fn().mockResolvedValue(null);
    window.__CORVINA__ = { invoke } as unknown as HostBridge;
    resetAppStoreForTests();
    appStore.setState((s) => ({ ...s, hideTitlebar: true }));
    render(<TitlebarController />);
    expect(appStore.state.hideTitlebar).toBe(false);
    expect(localStorage.getItem('tarnwell.hideTitlebar')).toBe('false');
    expect(document.documentElement.dataset.windowChrome).toBe('macos-custom');
    expect(invoke).toHaveBeenLastCalledWith('set_window_decorations', { decorations: true });
  });

  it('in the web preview leaves the frame alone', () => {
    platform('Linux x86_64');
    resetAppStoreForTests();
    render(<TitlebarController />);
    expect(document.documentElement.dataset.windowChrome).toBeUndefined();
  });
});
