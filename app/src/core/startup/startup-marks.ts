// Named moments of the page's start, as performance marks ("corvina:<name>"),
// each set once: the start-up benchmark prints them beside the first frame.
import { useLayoutEffect } from 'react';

const marked = new Set<string>();

export function markStartup(name: string): void {
  if (marked.has(name) || typeof performance === 'undefined' || typeof performance.mark !== 'function') return;
  marked.add(name);
  performance.mark(`corvina:${name}`);
}

/** Marks the first commit of the component that calls it. */
export function useStartupMark(name: string): void {
  useLayoutEffect(() => markStartup(name), [name]);
}
