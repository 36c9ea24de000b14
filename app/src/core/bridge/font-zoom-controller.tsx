import { useSelector } from '@tanstack/react-store';
import { useEffect } from 'react';

import { appActions } from '../store/app-actions';
import { appStore } from '../store/app-store';
import { applyFontZoom, fontZoomShortcut } from './font-zoom';
import { FONT_ZOOM } from './preferences';

export function FontZoomController() {
  const fontZoom = useSelector(appStore, (s) => s.fontZoom);

  useEffect(() => {
    void applyFontZoom(fontZoom);
  }, [fontZoom]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const shortcut = fontZoomShortcut(event);
      if (!shortcut) return;
      const current = appStore.state.fontZoom;
      appActions.setFontZoom(shortcut === 'in' ? current + FONT_ZOOM.step : shortcut === 'out' ? current - FONT_ZOOM.step : FONT_ZOOM.neutral);
      event.preventDefault();
      event.stopPropagation();
    };
    window.addEventListener('keydown', onKey, { capture: true });
    return () => window.removeEventListener('keydown', onKey, { capture: true });
  }, []);

  return null;
}
