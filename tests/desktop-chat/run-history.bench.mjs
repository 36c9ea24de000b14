// Benchmark: the run history of a job with 5,000 runs, paged to the end in
// the real window ("加载更多记录" until "已显示全部记录", 20 runs a page).
// Prints the total time, the time per page, and the web process's resident
// memory before the history opened (baseline) and at the end.
//
//   node tests/desktop-chat/run-history.bench.mjs
import fs from 'node:fs';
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
  const jobFile = findFile(world.root, `${job.slug}.json`);
  const runsFile = path.join(path.dirname(path.dirname(jobFile)), 'runs', `${job.slug}.json`);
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
  for (;;) {
    const state = await app.run(
      `const button = [...document.querySelectorAll('button')].find((b) => b.innerText.trim() === '加载更多记录');
       if (button && !button.disabled) { button.click(); return 'clicked'; }
       return document.body.innerText.includes('已显示全部记录') ? 'end' : 'wait';`,
    );
    if (state === 'end') break;
    if (state === 'clicked') {
      pages += 1;
      await app.waitForText(`已加载 ${Math.min(pages * 20, RUNS)} / ${RUNS} 条`, { timeoutMs: 30_000, stepMs: 10 });
    }
  }
  const elapsed = performance.now() - began;
  const entries = await app.run(`return document.querySelectorAll("[data-testid='run-entry']").length`);
  const end = webProcessRssKb(world.root);
  console.log(`run history: ${RUNS} runs, ${pages} pages, ${entries} entries shown`);
  console.log(`  total time to the end: ${(elapsed / 1000).toFixed(2)} s (${(elapsed / pages).toFixed(1)} ms per page)`);
  console.log(`  web process RSS: baseline ${(baseline / 1024).toFixed(1)} MiB, at the end ${(end / 1024).toFixed(1)} MiB (+${((end - baseline) / 1024).toFixed(1)} MiB)`);
} finally {
  await ctx.world.stop();
}
