import { useState } from 'react';

/** A module of interface parts loaded on first use, once; `loaded` answers it at once when it is already here. */
export interface DeferredKit<T> {
  load: () => Promise<T>;
  loaded: () => T | null;
}

export function deferredKit<T>(load: () => Promise<T>): DeferredKit<T> {
  let kit: T | null = null;
  let loading: Promise<T> | null = null;
  return {
    load: () => {
      loading ??= load().then(
        (value) => (kit = value),
        (error: unknown) => {
          // A later press asks again.
          loading = null;
          throw error;
        },
      );
      return loading;
    },
    loaded: () => kit,
  };
}

/**
 * The kit once the control was first pressed (null before), and the press
 * itself: a kit already loaded (a pointer over the control or its focus asks
 * for it ahead) is drawn in the same update, so the control stays in place
 * until its full form replaces it.
 */
export function useKitOnPress<T>(kit: DeferredKit<T>): [T | null, () => void] {
  const [made, setMade] = useState<T | null>(null);
  const press = () => {
    const ready = kit.loaded();
    if (ready) setMade(() => ready);
    else kit.load().then((value) => setMade(() => value), () => {});
  };
  return [made, press];
}
