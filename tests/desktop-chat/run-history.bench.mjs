// Benchmark: the run history of a job with 5,000 runs, paged to the end in
// the real window ("加载更多记录" until "已显示全部记录", 20 runs a page).
// Prints the total time, the time per page, and the web process's resident
// memory before the history opened (baseline) and at the end.
//
//   node tests/desktop-chat/run-history.bench.mjs
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { automationWorkspaceStep, findFile, server } from './support/automation-steps.mjs';
import { missingPrerequisite, startWorld } from './support/harness.mjs';
import { commOf, processesUnder } from './support/processes.mjs';
import { signInStep } from './support/steps.mjs';

const RUNS = 5000;

function webProcessRssKb(root) {
  let total = 0;
  for (const pid of processesUnder(root)) {
    if (!/^WebKitWebProces/.test(commOf(pid) ?? '')) continue;
    const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    total += Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0);
  }
  return total;
}

const skip = missingPrerequisite();
if (skip) {
  console.log(`run-history bench skipped: ${skip}`);
  process.exit(0);
}
const ctx = { world: await startWorld() };
try {
  ctx.app = await ctx.world.launch();
  const { app, world } = ctx;
  await signInStep(ctx);
  await automationWorkspaceStep(ctx);
  const { call } = await server(app);
  const { job } = await call('POST', '/scheduler/jobs', { name: 'corvina-job-bench', schedule: '0 3 * * 1', prompt: 'Bench.', run: { prompt: 'Bench.', title: 'Bench' } });
  // The job file lies in its workspace's scope folder; the server keeps the
  // runs under its own data folder ($XDG_DATA_HOME/tarnwell-server).
  const jobFile = findFile(path.join(world.root, 'home/.config/opencode/scheduler/scopes'), `${job.slug}.json`);
  const workspaceId = path.basename(path.dirname(path.dirname(jobFile)));
  const runsFile = path.join(world.env().XDG_DATA_HOME, 'tarnwell-server/scheduler', workspaceId, 'runs', `${job.slug}.json`);
  const start = Date.parse('2026-01-01T00:00:00Z');
  const runs = Array.from({ length: RUNS }, (_, i) => {
    const at = new Date(start + (RUNS - i) * 3_600_000).toISOString();
    return { runId: `run_${String(RUNS - i).padStart(5, '0')}`, startedAt: at, finishedAt: at, status: i % 7 ? 'success' : 'failed', source: 'scheduler', resultContent: `Run ${RUNS - i} finished.\nDetails of run ${RUNS - i}.`, error: null, exitCode: i % 7 ? 0 : 1 };
  });
  fs.mkdirSync(path.dirname(runsFile), { recursive: true });
  fs.writeFileSync(runsFile, JSON.stringify({ runs }));

  await app.click('自动化');
  await app.element(`//*[@data-testid='automation-card']`, { timeoutMs: 60_000 });
  const baseline = webProcessRssKb(world.root);
  const began = performance.now();
  await app.click('查看 Bench');
  await app.waitForText(`已加载 20 / ${RUNS} 条`, { timeoutMs: 30_000 });
  let pages = 1;
  // One page in the page itself: press "加载更多记录", then wait for the
  // frame after the new rows are on the list (reading the page's whole text
  // after each press would cost more than the page does).
  const NEXT_PAGE = `
    const [expected, done] = arguments;
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '加载更多记录');
    if (!button && document.body.textContent.includes('已显示全部记录')) return done({ end: true });
    if (!button || button.disabled) return requestAnimationFrame(() => done({ wait: true }));
    const t0 = performance.now();
    button.click();
    const rows = () => document.querySelectorAll("[data-testid='run-entry']").length;
    const check = () => (rows() >= expected ? requestAnimationFrame(() => done({ ms: performance.now() - t0 })) : requestAnimationFrame(check));
    requestAnimationFrame(check);`;
  const pageMs = [];
  let lastProgress = performance.now();
  for (;;) {
    if (performance.now() - lastProgress > 60_000) throw new Error(`no new page for 60 s after ${pages} pages`);
    const step = await app.runAsync(NEXT_PAGE, [Math.min((pages + 1) * 20, RUNS)]);
    if (step.end) break;
    if (step.ms !== undefined) {
      pages += 1;
      pageMs.push(step.ms);
      lastProgress = performance.now();
    }
  }
  const elapsed = performance.now() - began;
  const load = os.loadavg()[0].toFixed(2);
  const entries = await app.run(`return document.querySelectorAll("[data-testid='run-entry']").length`);
  const end = webProcessRssKb(world.root);
  console.log(`run history: ${RUNS} runs, ${pages} pages, ${entries} entries shown`);
  const sorted = [...pageMs].sort((a, b) => a - b);
  console.log(`  total time to the end: ${(elapsed / 1000).toFixed(2)} s (${(elapsed / pages).toFixed(1)} ms per page; load ${load})`);
  console.log(`  one page, press to painted rows: median ${sorted[Math.floor(sorted.length / 2)].toFixed(1)} ms, first ${pageMs[0].toFixed(1)} ms, last ${pageMs.at(-1).toFixed(1)} ms`);
  console.log(`  web process RSS: baseline ${(baseline / 1024).toFixed(1)} MiB, at the end ${(end / 1024).toFixed(1)} MiB (+${((end - baseline) / 1024).toFixed(1)} MiB)`);
} finally {
  await ctx.world.stop();
}
