// A component whose code is a chunk of its own, drawn without a Suspense
// boundary. React holds back what a boundary reveals for up to 300 ms after
// its fallback showed; a start whose code arrives while the page waits for
// something else would lose that time. Here the fallback shows while the code
// is missing, and the component draws in the first render after it arrived
// (at once when it came before the first render).
import { useEffect, useState, type ComponentType, type JSX } from 'react';

type Loaded<P> = { default: ComponentType<P> };

export interface DeferredComponent<P> {
  /** Starts fetching the code once; later calls answer the same promise. */
  preload(): Promise<void>;
  Component: (props: P & JSX.IntrinsicAttributes) => JSX.Element;
}

export function deferredComponent<P extends object>(load: () => Promise<Loaded<P>>, Fallback: ComponentType): DeferredComponent<P> {
  let loaded: ComponentType<P> | null = null;
  let failure: { error: unknown } | null = null;
  let pending: Promise<void> | null = null;

  const preload = (): Promise<void> => {
    pending ??= load().then(
      (module) => {
        loaded = module.default;
      },
      (error: unknown) => {
        failure = { error };
      },
    );
    return pending;
  };

  function Component(props: P & JSX.IntrinsicAttributes): JSX.Element {
    const [, setArrived] = useState(false);
    const Loaded = loaded as ComponentType<P> | null;
    const drawn = Loaded !== null;
    useEffect(() => {
      // The code may have come between this render and its effect: then the
      // settled promise still brings the render that draws it.
      if (drawn) return;
      let live = true;
      void preload().then(() => {
        if (live) setArrived(true);
      });
      return () => {
        live = false;
      };
    }, [drawn]);
    // As with React.lazy, code that cannot be fetched is an error of the render.
    if (failure) throw failure.error;
    return Loaded ? <Loaded {...props} /> : <Fallback />;
  }

  return { preload, Component };
}

export interface OnDemandComponent<P> {
  /** Starts fetching the code once; later calls answer the same promise. A failed fetch is tried again by the next call. */
  preload(): Promise<void>;
  /** Draws nothing until it is first shown; from then on the component itself, shown or not (a closing dialog keeps its exit). */
  Component: (props: P & { shown: boolean } & JSX.IntrinsicAttributes) => JSX.Element | null;
}

/**
 * A component the first screen does not show (a closed dialog, say) whose
 * code is a chunk of its own: it is fetched when the component is first
 * shown, or earlier by `preload` (once the window is idle, so the first
 * opening does not wait for it).
 */
export function onDemandComponent<P extends object>(load: () => Promise<Loaded<P>>): OnDemandComponent<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<void> | null = null;
  let failure: { error: unknown } | null = null;

  const preload = (): Promise<void> => {
    pending ??= load().then(
      (module) => {
        loaded = module.default;
        failure = null;
      },
      (error: unknown) => {
        failure = { error };
        pending = null;
      },
    );
    return pending;
  };

  function Component({ shown, ...props }: P & { shown: boolean } & JSX.IntrinsicAttributes): JSX.Element | null {
    const [failed, setFailed] = useState<{ error: unknown } | null>(null);
    const [, setArrived] = useState(false);
    const Loaded = loaded as ComponentType<P> | null;
    const wanted = shown && Loaded === null;
    useEffect(() => {
      if (!wanted) return;
      let live = true;
      // A fetch that failed before (an early preload) is tried again here.
      void preload().then(() => {
        if (!live) return;
        if (failure) setFailed(failure);
        else setArrived(true);
      });
      return () => {
        live = false;
      };
    }, [wanted]);
    // As with React.lazy, code that cannot be fetched is an error of the render that shows it.
    if (failed && shown && Loaded === null) throw failed.error;
    return Loaded ? <Loaded {...(props as P & JSX.IntrinsicAttributes)} /> : null;
  }

  return { preload, Component };
}
