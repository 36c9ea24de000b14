// Linux process table helpers read from /proc: live (not zombie) processes,
// process groups and descendants.
import fs from 'node:fs';

// Live (not zombie) processes of a process group.
export function groupMembers(pgid) {
  return processTable()
    .filter((p) => p.pgrp === pgid)
    .map((p) => p.pid);
}

export function descendants(root) {
  const table = processTable();
  const found = new Set([root]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const p of table) {
      if (!found.has(p.pid) && found.has(p.ppid)) {
        found.add(p.pid);
        grew = true;
      }
    }
  }
  found.delete(root);
  return [...found];
}

export function alive(pid) {
  return processTable().some((p) => p.pid === pid);
}

function processTable() {
  const out = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const [state, ppid, pgrp] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (state !== 'Z') out.push({ pid: Number(entry), ppid: Number(ppid), pgrp: Number(pgrp) });
    } catch {
      // the process ended while we looked
    }
  }
  return out;
}

// SIGTERM to the group led by `pgid`, SIGKILL after `graceMs`, then SIGKILL to
// whatever is left of the group and of the descendants seen before the first
// signal (a child may have started a group of its own); waits, bounded, until
// all are gone. `exited` resolves when the leader has ended (and been reaped).
export async function endProcessTree(pgid, { exited, graceMs = 5000 } = {}) {
  if (!pgid) return;
  const tree = descendants(pgid);
  kill(-pgid, 'SIGTERM');
  const leaderGone = exited ?? until(() => !alive(pgid), graceMs);
  const ended = await Promise.race([leaderGone.then(() => true), sleep(graceMs).then(() => false)]);
  if (!ended) kill(-pgid, 'SIGKILL');
  await Promise.race([leaderGone, sleep(5000)]);
  const left = () => [...new Set([...groupMembers(pgid), ...tree.filter(alive)])];
  for (let i = 0; i < 50 && left().length; i++) {
    kill(-pgid, 'SIGKILL');
    for (const pid of tree) kill(pid, 'SIGKILL');
    await sleep(100);
  }
}

function kill(pid, signal) {
  try {
    process.kill(pid, signal);
  } catch {
    // already gone
  }
}

async function until(test, timeoutMs) {
  for (const end = Date.now() + timeoutMs; Date.now() < end && !test(); ) await sleep(50);
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
