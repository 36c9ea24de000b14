import { hostBridge } from './host';
import { FONT_ZOOM, normalizeFontZoom } from './preferences';

export const FONT_SIZE_VARIABLE = '--tarnwell-font-size';

export type FontZoomShortcut = 'in' | 'out' | 'reset';

export function fontZoomShortcut(event: Pick<KeyboardEvent, 'ctrlKey' | 'metaKey' | 'altKey' | 'code' | 'key'>): FontZoomShortcut | undefined {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return undefined;
  const { code, key } = event;
  if (code === 'Equal' || code === 'NumpadAdd' || key === '+' || key === '=') return 'in';
  if (code === 'Minus' || code === 'NumpadSubtract' || key === '-' || key === '_') return 'out';
  if (code === 'Digit0' || code === 'Numpad0' || key === '0') return 'reset';
  return undefined;
}

export function applyFontZoomVariable(style: Pick<CSSStyleDeclaration, 'setProperty'>, factor: number): number {
  const zoom = normalizeFontZoom(factor);
  style.setProperty(FONT_SIZE_VARIABLE, `${Math.round(FONT_ZOOM.baseFontPx * zoom * 100) / 100}px`);
  return zoom;
}

/** Asks the host to zoom the current web view; resolves with the factor used. */
export async function setWebviewZoom(factor: number): Promise<number> {
  const zoom = normalizeFontZoom(factor);
  const bridge = hostBridge();
  if (!bridge) throw new Error('Web view zoom needs the desktop host.');
  await bridge.host('webview', 'set_zoom', { value: zoom });
  return zoom;
}

export async function applyFontZoom(factor: number): Promise<number> {
  const zoom = normalizeFontZoom(factor);
  if (typeof document === 'undefined') return zoom;
  const root = document.documentElement;
  if (!hostBridge()) return applyFontZoomVariable(root.style, zoom);
  try {
    await setWebviewZoom(zoom);
    root.style.removeProperty(FONT_SIZE_VARIABLE);
  } catch {
    applyFontZoomVariable(root.style, zoom);
  }
  return zoom;
}
