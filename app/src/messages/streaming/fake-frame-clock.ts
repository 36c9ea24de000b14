// A frame clock for tests: time moves only when told, frames run only when stepped.
import type { FrameClock } from './text-smoother';

export function createFakeFrameClock(start = 1000) {
  let time = start;
  let nextHandle = 1;
  const pending = new Map<number, () => void>();
  const clock: FrameClock = {
    now: () => time,
    requestFrame(callback) {
      const handle = nextHandle++;
      pending.set(handle, callback);
      return handle;
    },
    cancelFrame(handle) {
      pending.delete(handle);
    },
  };
  return {
    clock,
    pendingFrames: () => pending.size,
    advance(ms: number) {
      time += ms;
    },
    /** Advances one frame length and runs the frames requested before it. */
    step(ms = 16) {
      time += ms;
      const due = [...pending.values()];
      pending.clear();
      for (const callback of due) callback();
    },
  };
}
