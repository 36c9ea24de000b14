import { canHideTitlebar, chromeEnvironment, type ChromeEnvironment } from './preferences';

export type WindowChrome = 'macos-custom' | 'frameless';

/** Sets or removes data-window-chrome; returns whether native decorations are wanted. */
export function applyWindowChrome(dataset: DOMStringMap, hide: boolean, env?: Partial<ChromeEnvironment>): boolean {
  const { desktop, mac } = chromeEnvironment(env);
  let chrome: WindowChrome | undefined;
  let decorations = true;
  if (desktop && mac) chrome = 'macos-custom';
  else if (desktop && hide && canHideTitlebar({ desktop, mac })) {
    chrome = 'frameless';
    decorations = false;
  }
  if (chrome) dataset.windowChrome = chrome;
  else delete dataset.windowChrome;
  return decorations;
}
