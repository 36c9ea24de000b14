// Finding and ending every process of one test's fresh folder: whatever the
// application starts (OpenCode, the orchestrator daemon, the server, the
// router) inherits HOME below that folder, whichever process group it leads.
import fs from 'node:fs';
import { sleep } from '../../fake-model/processes.mjs';

export { sleep };

// Live processes whose environment names `root` in HOME.
export function processesUnder(root) {
  const needle = `HOME=${root}`;
  const out = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      if (stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z')) continue;
      const env = fs.readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (env.some((v) => v === needle || v.startsWith(`${needle}/`))) out.push(Number(entry));
    } catch {
      // ended while we looked, or not ours to read
    }
  }
  return out;
}

// SIGTERM to every process under `root`, SIGKILL to what is left after
// `graceMs`; waits (bounded) until none is left. Answers the pids still alive.
export async function endProcessesUnder(root, { graceMs = 3000 } = {}) {
  for (const pid of processesUnder(root)) signal(pid, 'SIGTERM');
  for (const end = Date.now() + graceMs; Date.now() < end && processesUnder(root).length; ) await sleep(100);
  for (let i = 0; i < 30 && processesUnder(root).length; i++) {
    for (const pid of processesUnder(root)) signal(pid, 'SIGKILL');
    await sleep(100);
  }
  return processesUnder(root);
}

// The process's command name (as /proc shows it, 15 characters at most).
export function commOf(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
}

export function signal(pid, name) {
  try {
    process.kill(pid, name);
  } catch {
    // already gone
  }
}
