// Dragging the window by its frame when the native title bar is gone
// ("frameless") or replaced ("macos-custom"). Presses on anything
// interactive never drag.
import type { MouseEvent as ReactMouseEvent } from 'react';

import { hostBridge } from '../bridge/host';

const INTERACTIVE = [
  'button',
  'a',
  'input',
  'textarea',
  'select',
  'option',
  'label',
  'summary',
  '[role="button"]',
  '[role="link"]',
  '[role="menuitem"]',
  '[contenteditable="true"]',
  '[data-slot="button"]',
  '[data-no-window-drag]',
].join(',');

export function isWindowDragTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return true;
  return target.closest(INTERACTIVE) === null;
}

function controlsBandPx(root: HTMLElement): number {
  const raw = getComputedStyle(root).getPropertyValue('--window-controls-block').trim();
  const value = Number.parseFloat(raw);
  if (!Number.isFinite(value)) return 0;
  if (raw.endsWith('rem')) {
    const rootSize = Number.parseFloat(getComputedStyle(root).fontSize);
    return value * (Number.isFinite(rootSize) && rootSize > 0 ? rootSize : 16);
  }
  return value;
}

export function shouldStartWindowDrag(event: Pick<MouseEvent, 'button' | 'target' | 'clientY'>, desktop: boolean): boolean {
  if (event.button !== 0 || !desktop) return false;
  const root = document.documentElement;
  const mode = root.dataset.windowChrome;
  if (mode !== 'macos-custom' && mode !== 'frameless') return false;
  if (!isWindowDragTarget(event.target)) return false;
  if (mode === 'macos-custom') {
    const band = controlsBandPx(root);
    if (band > 0 && event.clientY > band) return false;
  }
  return true;
}

export function startFrameDrag(event: ReactMouseEvent | MouseEvent): void {
  const bridge = hostBridge();
  const native = 'nativeEvent' in event ? event.nativeEvent : event;
  if (!shouldStartWindowDrag(native, bridge !== undefined)) return;
  bridge?.host('window', 'start_dragging').catch(() => undefined);
}
