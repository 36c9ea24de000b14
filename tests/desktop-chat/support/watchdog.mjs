// Ends what a desktop chat test started if the test process dies without
// cleaning up (a runner killed on a time-out, say): every process whose HOME
// lies below the test's folder, then the folder itself.
// Usage: node watchdog.mjs <parent pid> <folder> [<extra pid>...]
import fs from 'node:fs';
import { alive } from '../../fake-model/processes.mjs';
import { endProcessesUnder, sleep } from './processes.mjs';

const [parentArg, root, ...extra] = process.argv.slice(2);
const parent = Number(parentArg);
const MAX_LIFE_MS = 60 * 60 * 1000;

for (const end = Date.now() + MAX_LIFE_MS; Date.now() < end; ) {
  if (!fs.existsSync(root)) process.exit(0);
  if (!alive(parent)) break;
  await sleep(500);
}
for (const pid of extra.map(Number)) {
  try {
    process.kill(pid, 'SIGKILL');
  } catch {
    // gone
  }
}
await endProcessesUnder(root, { graceMs: 2000 });
if (!process.env.CORVINA_KEEP_TEST_FILES) fs.rmSync(root, { recursive: true, force: true });
