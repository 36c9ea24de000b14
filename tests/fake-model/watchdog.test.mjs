// The harness's watchdog: when the process that started a group dies without
// stopping it, the group and its descendants in other groups are ended; when
// the group ends normally, the watchdog leaves by itself.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { alive, descendants, sleep } from './processes.mjs';

const WATCHDOG = fileURLToPath(new URL('./watchdog.mjs', import.meta.url));

async function waitGone(pids, ms = 10_000) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) {
    if (!pids.some(alive)) return [];
  }
  return pids.filter(alive);
}

test('when the starting process dies, the watchdog ends the group and descendants in groups of their own', { timeout: 30_000 }, async () => {
  // The stand-in for a test process: starts a group (a shell with one child in
  // its group and one in a new session) and a watchdog, then waits forever.
  const starter = `
    const { spawn } = require('node:child_process');
    const leader = spawn('sh', ['-c', 'sleep 300 & setsid sleep 301 & wait'], { detached: true, stdio: 'ignore' });
    spawn(process.execPath, [${JSON.stringify(WATCHDOG)}, String(process.pid), String(leader.pid)], { detached: true, stdio: 'ignore' }).unref();
    console.log(leader.pid);
    setInterval(() => {}, 1000);
  `;
  const parent = spawn(process.execPath, ['-e', starter], { stdio: ['ignore', 'pipe', 'inherit'] });
  let tree = [];
  try {
    const [line] = await once(parent.stdout, 'data', { signal: AbortSignal.timeout(10_000) });
    const leader = Number(line.toString().trim());
    for (let i = 0; i < 50 && descendants(leader).length < 2; i++) await sleep(100);
    tree = [leader, ...descendants(leader)];
    assert.equal(tree.length, 3, 'the shell and its two sleeps');

    parent.kill('SIGKILL');
    assert.deepEqual(await waitGone(tree), [], 'the watchdog left processes running');
  } finally {
    parent.kill('SIGKILL');
    for (const pid of tree) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
  }
});

test('the watchdog leaves by itself once the group has ended', { timeout: 30_000 }, async () => {
  const leader = spawn('sleep', ['0.3'], { detached: true, stdio: 'ignore' });
  const leaderExit = once(leader, 'exit', { signal: AbortSignal.timeout(10_000) });
  const watchdog = spawn(process.execPath, [WATCHDOG, String(process.pid), String(leader.pid)], { stdio: 'ignore' });
  try {
    const [code] = await once(watchdog, 'exit', { signal: AbortSignal.timeout(10_000) });
    assert.equal(code, 0);
    const [leaderCode, leaderSignal] = await leaderExit;
    assert.deepEqual([leaderCode, leaderSignal], [0, null], 'the watchdog must not kill a group whose starter is alive');
  } finally {
    watchdog.kill('SIGKILL');
    leader.kill('SIGKILL');
  }
});
