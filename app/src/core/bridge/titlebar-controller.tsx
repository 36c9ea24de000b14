import { useSelector } from '@tanstack/react-store';
import { useEffect } from 'react';

import { appActions } from '../store/app-actions';
import { appStore } from '../store/app-store';
import { hostBridge } from './host';
import { canHideTitlebar, chromeEnvironment } from './preferences';
import { applyWindowChrome } from './window-chrome';

export function TitlebarController() {
  const hideTitlebar = useSelector(appStore, (s) => s.hideTitlebar);

  useEffect(() => {
    if (typeof document === 'undefined') return;
    const env = chromeEnvironment();
    const allowed = canHideTitlebar(env);
    if (!allowed && hideTitlebar) {
      appActions.setHideTitlebar(false);
      return;
    }
    const decorations = applyWindowChrome(document.documentElement.dataset, allowed && hideTitlebar, env);
    const bridge = hostBridge();
    // The host's own decorations operation is not granted to the page; the command is.
    if (bridge) bridge.invoke('set_window_decorations', { decorations }).catch(() => undefined);
  }, [hideTitlebar]);

  return null;
}
