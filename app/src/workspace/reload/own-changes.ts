// Changes the interface makes to the workspace's files itself (a settings
// save) raise their own reload notice, naming what changed. The workspace
// watcher reports the same files while the save runs: that report is the
// save's own change and adds no notice of its own.
let running = 0;

/** Runs `work` as the interface's own change of the workspace's files. */
export async function asOwnChange<T>(work: () => Promise<T>): Promise<T> {
  running += 1;
  try {
    return await work();
  } finally {
    running -= 1;
  }
}

/** True while a change of the interface's own runs. */
export const ownChangeRunning = () => running > 0;
