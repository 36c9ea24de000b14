// Frame times from requestAnimationFrame deltas, plus long animation frames
// where the browser reports them.
export interface FrameMeter {
  stop(): { frames: number[]; longFrames: number[] };
}

export function startFrameMeter(): FrameMeter {
  const frames: number[] = [];
  const longFrames: number[] = [];
  let last = -1;
  let running = true;
  const tick = (now: number) => {
    if (!running) return;
    if (last >= 0) frames.push(now - last);
    last = now;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  let observer: PerformanceObserver | null = null;
  if (PerformanceObserver.supportedEntryTypes?.includes('long-animation-frame')) {
    observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) longFrames.push(entry.duration);
    });
    observer.observe({ type: 'long-animation-frame' });
  }
  return {
    stop() {
      running = false;
      observer?.disconnect();
      return { frames, longFrames };
    },
  };
}

/** Resolves after the frame that follows the current task has been painted. */
export const nextPaint = () =>
  new Promise<number>((resolve) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve(performance.now());
      channel.port2.postMessage(null);
    }),
  );

/**
 * Called inside a requestAnimationFrame callback: resolves once that frame has
 * been painted (a message posted in the callback runs after the frame's paint).
 */
export const afterFramePaint = () =>
  new Promise<number>((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve(performance.now());
    channel.port2.postMessage(null);
  });

/** Resolves once the DOM under `root` has not changed for `quietMs` (or after `maxMs`). */
export function settled(root: Node, quietMs = 300, maxMs = 5_000): Promise<void> {
  return new Promise((resolve) => {
    const started = performance.now();
    let lastChange = started;
    const observer = new MutationObserver(() => (lastChange = performance.now()));
    observer.observe(root, { subtree: true, childList: true, characterData: true, attributes: true });
    const check = () => {
      const now = performance.now();
      if (now - lastChange >= quietMs || now - started >= maxMs) {
        observer.disconnect();
        resolve();
      } else setTimeout(check, 50);
    };
    setTimeout(check, 50);
  });
}

/** Resolves once 30 frames in a row run at the display rate (every frame under 20 ms), or after `maxMs`. */
export async function steadyFrames(maxMs = 20_000): Promise<void> {
  const end = performance.now() + maxMs;
  while (performance.now() < end) {
    const frames = await new Promise<number[]>((resolve) => {
      const deltas: number[] = [];
      let last = -1;
      const tick = (now: number) => {
        if (last >= 0) deltas.push(now - last);
        last = now;
        if (deltas.length < 30) requestAnimationFrame(tick);
        else resolve(deltas);
      };
      requestAnimationFrame(tick);
    });
    if (Math.max(...frames) < 20) return;
  }
}
