// The chat road in the real desktop window with the direct engine runtime:
// a local workspace on the fake model connects and a slash command streams
// its reply over one event stream subscription.
import { after, before, describe, it } from 'node:test';
import { missingPrerequisite, startWorld } from './support/harness.mjs';
import { roadRunner } from './support/runner.mjs';
import { oneSubscriptionStep } from './support/session-steps.mjs';
import { signInStep, slashPromptStep, workspaceStep } from './support/steps.mjs';

const skip = missingPrerequisite();

describe('the chat road in the desktop window, direct runtime', { skip: skip ?? false }, () => {
  const ctx = {};
  const step = roadRunner(ctx);
  before(async () => {
    ctx.world = await startWorld();
    ctx.app = await ctx.world.launch();
  });
  after(async () => {
    await ctx.world?.stop();
  });

  it(...step('signs in through a second launch with the callback link', signInStep));
  it(...step('creates a local workspace that connects in the direct runtime', (c) => workspaceStep(c, { runtime: 'direct' }), 240_000));
  it(...step('streams the reply to a slash command picked with /', slashPromptStep));
  it(...step('holds one event stream subscription for the whole chat', oneSubscriptionStep));
});
