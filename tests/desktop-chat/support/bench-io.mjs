// X input for the steps and benches that act as a person does (xdotool
// through XTEST, not the driver): where to point in the window, and the
// input itself; and keeping a world's logs after a bench.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
export const XDOTOOL = '/usr/bin/xdotool';

const quote = (word) => `'${String(word).replaceAll("'", "'\\''")}'`;

// xdotool on the world's display: one command line of actions; 'then'
// starts the next command line (xdotool's `type` and `key` take every word
// after them), 'sleep' pauses between two. One shell runs them all, so the
// gaps between them are as given, whatever the caller's own process does.
export function xdo(world, ...args) {
  const lines = [[]];
  for (const arg of args) {
    if (arg === 'then') lines.push([]);
    else lines.at(-1).push(arg);
  }
  const script = lines
    .filter((line) => line.length)
    .map(([first, ...rest]) => (first === 'sleep' ? `sleep ${Number(rest[0])}` : [XDOTOOL, first, ...rest].map(quote).join(' ')))
    .join(' && ');
  return run('/bin/sh', ['-c', script], { env: world.env() });
}

// Where the element stands now; one the page drew anew (or took away for a
// moment) between the find and the measure is found again.
export async function centre(app, xpath, timeoutMs = 60_000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    await app.element(xpath, { timeoutMs: Math.max(1, until - Date.now()) });
    const at = await app.run(
      `const el = document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
       if (!el) return null;
       const box = el.getBoundingClientRect();
       return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`,
      [xpath],
    );
    if (at) return at;
    if (Date.now() > until) throw new Error(`${xpath} kept going away before it could be measured`);
  }
}

// Copies OpenCode's and the window's logs of `world` into the folder
// CORVINA_BENCH_LOGS names, when it is set.
export function keepBenchLogs(world) {
  const keep = process.env.CORVINA_BENCH_LOGS;
  if (!keep) return;
  fs.mkdirSync(keep, { recursive: true });
  const logs = path.join(world.root, 'data', 'opencode', 'log');
  for (const [from, name] of [
    ...(fs.existsSync(logs) ? fs.readdirSync(logs).map((f) => [path.join(logs, f), `opencode-${f}`]) : []),
    ...fs.readdirSync(world.root).filter((f) => f.endsWith('.log')).map((f) => [path.join(world.root, f), f]),
  ])
    fs.copyFileSync(from, path.join(keep, name));
}
