// Zoom steps of the image preview: 1 to 4, rounded to two decimals.
export const MIN_ZOOM = 1;
export const MAX_ZOOM = 4;
export const ZOOM_STEP = 1.25;

export const clampZoom = (zoom: number) => Math.round(Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom)) * 100) / 100;
export const zoomIn = (zoom: number) => clampZoom(zoom * ZOOM_STEP);
export const zoomOut = (zoom: number) => clampZoom(zoom / ZOOM_STEP);
/** Ctrl/Cmd + wheel: down zooms out by 0.9, up zooms in by 1.1. */
export const wheelZoom = (zoom: number, deltaY: number) => clampZoom(zoom * (deltaY > 0 ? 0.9 : 1.1));
