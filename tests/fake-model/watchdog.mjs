// Ends an OpenCode started by the harness if the process that started it dies
// without stopping it (a test runner killed on a timeout, say).
// Usage: node watchdog.mjs <parent pid> <OpenCode's pid, leader of its group>
// Exits as soon as OpenCode is gone, and after MAX_LIFE_MS in any case.
import { alive, endProcessTree, sleep } from './processes.mjs';

const MAX_LIFE_MS = 4 * 60 * 60 * 1000;
const [parent, pgid] = process.argv.slice(2).map(Number);

for (const end = Date.now() + MAX_LIFE_MS; Date.now() < end; ) {
  if (!alive(pgid)) break;
  if (!alive(parent)) {
    await endProcessTree(pgid, { graceMs: 3000 });
    break;
  }
  await sleep(500);
}
