// Benchmark (prints figures, asserts nothing about time): from "保存配置" of
// the model settings to the next prompt answered by the new model, the engine
// reload included, against stopping and starting the engine by hand
// (engine_stop + engine_start through the bridge) and a prompt answered on it.
//
//   node tests/desktop-chat/settings-reload-bench.mjs      (after ./scripts/setup.sh)
//   SETTINGS_BENCH_ROUNDS=N (default 2)
import os from 'node:os';
import { startWorld, missingPrerequisite } from './support/harness.mjs';
import { changeModel, engineInfo, openGeneral } from './support/settings-steps.mjs';
import { signInStep, workspaceStep } from './support/steps.mjs';
import { engineClient } from './support/road.mjs';
import { PLAIN_TEXT } from '../fake-model/scenarios.mjs';

const rounds = Number(process.env.SETTINGS_BENCH_ROUNDS ?? 2);
const skip = missingPrerequisite();
if (skip) {
  console.log(`settings reload bench skipped: ${skip}`);
  process.exit(0);
}

// The same restart without the settings screen: the engine stopped and
// started through the bridge, its health awaited, a session made and a
// prompt answered on it, all by the bench.
async function byHand(ctx) {
  const { app } = ctx;
  const info = await engineInfo(app);
  const started = Date.now();
  const stop = await app.invoke('engine_stop', {});
  if (stop.err) throw new Error(stop.err);
  const start = await app.invoke('engine_start', { projectDir: ctx.workspace.folder, preferSidecar: true, runtime: info.runtime, workspacePaths: [ctx.workspace.folder] });
  if (start.err) throw new Error(start.err);
  const returned = Date.now();
  const oc = await engineClient(app, ctx.workspace.folder);
  await app.waitFor(() => oc.request('/global/health', { timeoutMs: 2_000 }).then((h) => h?.healthy === true, () => false), {
    what: 'the restarted engine healthy',
    timeoutMs: 180_000,
  });
  const healthy = Date.now();
  const session = await oc.request('/session', { method: 'POST', body: {}, timeoutMs: 180_000 });
  await oc.request(`/session/${session.id}/prompt_async`, { method: 'POST', body: { parts: [{ type: 'text', text: '[scenario:plain] by hand' }] }, timeoutMs: 180_000 });
  await app.waitFor(
    async () => {
      const messages = await oc.messages(session.id);
      const last = messages.filter((m) => m.info.role === 'assistant').at(-1);
      return last?.info.time?.completed && last.parts.some((p) => p.type === 'text' && p.text === PLAIN_TEXT);
    },
    { what: 'the prompt answered on the restarted engine', timeoutMs: 240_000 },
  );
  return { returned: returned - started, healthy: healthy - started, answered: Date.now() - started };
}

const ctx = {};
try {
  ctx.world = await startWorld();
  ctx.app = await ctx.world.launch();
  await signInStep(ctx);
  await workspaceStep(ctx, { runtime: 'direct' });
  const rows = [];
  // The saves first: a restart by hand leaves the page on an engine it did not start.
  for (let i = 0; i < rounds; i += 1) {
    await openGeneral(ctx.app);
    const [model, name] = i % 2 === 0 ? ['fake/fake-model-2', 'Fake Model Two'] : ['fake/fake-model', 'Fake Model'];
    const { figures } = await changeModel(ctx, model, name);
    rows.push({ road: `save ${model}`, toRestarted: figures.saveToReloaded, toAnswered: figures.saveToAnswered, load: os.loadavg()[0].toFixed(1) });
    console.log(JSON.stringify(rows.at(-1)));
  }
  for (let i = 0; i < rounds; i += 1) {
    const hand = await byHand(ctx);
    rows.push({ road: 'engine_stop + engine_start', toRestarted: hand.returned, toHealthy: hand.healthy, toAnswered: hand.answered, load: os.loadavg()[0].toFixed(1) });
    console.log(JSON.stringify(rows.at(-1)));
  }
  console.log('settings reload bench (ms; from the click on 保存配置, or from engine_stop; load = 1-minute load average):');
  console.table(rows);
} finally {
  await ctx.world?.stop();
}
