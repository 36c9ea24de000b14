import { useCallback, useEffect, useRef, useState, type PointerEvent, type WheelEvent } from 'react';

import { MIN_ZOOM, wheelZoom, zoomIn, zoomOut } from './image-zoom';

interface Offset {
  x: number;
  y: number;
}
const CENTRE: Offset = { x: 0, y: 0 };

/** Zoom and drag of one previewed image; both reset when another image is shown. */
export function useImageZoom(imageKey: string) {
  const [zoom, setZoomState] = useState(MIN_ZOOM);
  const [offset, setOffset] = useState<Offset>(CENTRE);
  const [dragging, setDragging] = useState(false);
  const drag = useRef<{ x: number; y: number; origin: Offset } | null>(null);

  const setZoom = useCallback((next: number) => {
    setZoomState(next);
    if (next <= MIN_ZOOM) setOffset(CENTRE);
  }, []);

  useEffect(() => {
    setZoomState(MIN_ZOOM);
    setOffset(CENTRE);
  }, [imageKey]);

  return {
    zoom,
    offset,
    dragging,
    centred: zoom === MIN_ZOOM && offset.x === 0 && offset.y === 0,
    zoomIn: () => setZoom(zoomIn(zoom)),
    zoomOut: () => setZoom(zoomOut(zoom)),
    reset: () => setZoom(MIN_ZOOM),
    onDoubleClick: () => setZoom(zoom === MIN_ZOOM ? 2 : MIN_ZOOM),
    onWheel: (event: WheelEvent) => {
      if (!event.ctrlKey && !event.metaKey) return;
      event.preventDefault();
      setZoom(wheelZoom(zoom, event.deltaY));
    },
    onPointerDown: (event: PointerEvent<HTMLElement>) => {
      if (zoom <= MIN_ZOOM) return;
      event.currentTarget.setPointerCapture?.(event.pointerId);
      drag.current = { x: event.clientX, y: event.clientY, origin: offset };
      setDragging(true);
    },
    onPointerMove: (event: PointerEvent<HTMLElement>) => {
      const start = drag.current;
      if (!start) return;
      setOffset({ x: start.origin.x + event.clientX - start.x, y: start.origin.y + event.clientY - start.y });
    },
    onPointerUp: (event: PointerEvent<HTMLElement>) => {
      if (!drag.current) return;
      event.currentTarget.releasePointerCapture?.(event.pointerId);
      drag.current = null;
      setDragging(false);
    },
  };
}
