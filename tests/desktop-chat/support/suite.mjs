// The opening every desktop test file shares: one suite whose world (fake
// model, stand-ins, display) starts before its first step, whose window is
// launched once, signed in through a second launch as its first step, and
// optionally given a local workspace that connects as its second; the world
// is stopped after the last step. `steps(step, ctx)` adds the file's own
// steps with `it(...step(name, fn, timeout))`; they share `ctx`
// ({ world, app, workspace, oc, ... }) and a failed one skips the rest.
import { after, before, describe, it } from 'node:test';
import { missingPrerequisite, startWorld } from './harness.mjs';
import { roadRunner } from './runner.mjs';
import { signInStep, workspaceStep } from './steps.mjs';

const SETUP_MS = 240_000;
const RUNTIME_NAMES = { direct: 'direct', 'tarnwell-orchestrator': 'orchestrator' };

// options:
//   skip       a reason of the file's own not to run (checked after the common ones)
//   world      what startWorld takes ({ market })
//   beforeLaunch(ctx)  runs once the world is up; answers the launch's options ({ env, args })
//   afterAll(ctx)      runs before the world stops (the file's own helpers)
//   workspace  { runtime, proxy, seed }: a second step creates a local workspace that connects;
//              seed(folder) fills its folder first
export function desktopSuite(title, options, steps) {
  const { skip, world, beforeLaunch, afterAll, workspace } = options;
  const reason = missingPrerequisite() ?? skip ?? null;
  describe(title, { skip: reason ?? false }, () => {
    const ctx = {};
    const step = roadRunner(ctx);
    // A hook's own signal does not end with its time limit: this one does,
    // so that no wait of the set-up outlives it.
    before(
      async () => {
        ctx.world = await startWorld(world, { signal: AbortSignal.timeout(SETUP_MS) });
        ctx.app = await ctx.world.launch((await beforeLaunch?.(ctx)) ?? {});
      },
      { timeout: SETUP_MS },
    );
    after(async () => {
      try {
        await afterAll?.(ctx);
      } finally {
        await ctx.world?.stop();
      }
    });

    it(...step('signs in through a second launch with the callback link', signInStep));
    if (workspace) {
      const runtime = RUNTIME_NAMES[workspace.runtime] ?? workspace.runtime;
      it(...step(`creates a local workspace that connects in the ${runtime} runtime`, (c, t) => workspaceStep(c, { ...workspace, signal: t.signal }), 240_000));
    }
    steps(step, ctx);
  });
}
