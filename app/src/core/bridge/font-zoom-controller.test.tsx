import { fireEvent, render } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';

import { appStore } from '../store/app-store';
import { resetAppStoreForTests } from '../store/test-helpers';
import { FontZoomController } from './font-zoom-controller';

describe('FontZoomController', () => {
  beforeEach(() => {
    localStorage.clear();
    resetAppStoreForTests();
  });

  it('steps the zoom with the shortcuts, clamps at 1.6 and resets to 1', () => {
    render(<FontZoomController />);
    for (let i = 0; i < 7; i += 1) fireEvent.keyDown(window, { key: '=', code: 'Equal', ctrlKey: true });
    expect(appStore.state.fontZoom).toBe(1.6);
    expect(localStorage.getItem('tarnwell.desktop-font-zoom.v1')).toBe('1.6');
    fireEvent.keyDown(window, { key: '=', ctrlKey: true, altKey: true });
    expect(appStore.state.fontZoom).toBe(1.6);
    fireEvent.keyDown(window, { key: '-', metaKey: true });
    expect(appStore.state.fontZoom).toBe(1.5);
    fireEvent.keyDown(window, { key: '0', ctrlKey: true });
    expect(appStore.state.fontZoom).toBe(1);
  });

  it('stops the shortcut before other handlers see it', () => {
    render(<FontZoomController />);
    let seen = 0;
    const listener = () => {
      seen += 1;
    };
    window.addEventListener('keydown', listener);
    fireEvent.keyDown(window, { key: '=', ctrlKey: true });
    fireEvent.keyDown(window, { key: 'x', ctrlKey: true });
    window.removeEventListener('keydown', listener);
    expect(seen).toBe(1);
  });
});
