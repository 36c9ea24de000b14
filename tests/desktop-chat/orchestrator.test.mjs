// The chat road in the real desktop window with the default (orchestrator)
// engine runtime: sign-in, a local workspace on the fake model, a streamed
// reply, permission and question cards, Stop, paging and search, one event
// stream for the whole chat, a reconnection after a cut, and a restart.
import { after, before, describe, it } from 'node:test';
import { missingPrerequisite, startWorld } from './support/harness.mjs';
import { roadRunner } from './support/runner.mjs';
import { oneSubscriptionStep, pagingAndSearchStep, reconnectStep, restartStep } from './support/session-steps.mjs';
import { mentionPromptStep, permissionStep, questionStep, signInStep, stopStep, workspaceStep } from './support/steps.mjs';

const skip = missingPrerequisite();

describe('the chat road in the desktop window, orchestrator runtime', { skip: skip ?? false }, () => {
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
  it(...step('creates a local workspace that connects in the orchestrator runtime', (c) => workspaceStep(c, { runtime: 'tarnwell-orchestrator', proxy: true }), 240_000));
  it(...step('streams a reply to a prompt naming an agent picked with @', mentionPromptStep));
  it(...step('asks before running bash and answers once after the card is armed', permissionStep));
  it(...step('answers the question card by choosing an option', questionStep));
  it(...step('stops a slow reply', stopStep));
  it(...step('pages back to earlier messages and searches the session', pagingAndSearchStep));
  it(...step('holds one event stream subscription for the whole chat', oneSubscriptionStep));
  it(...step('shows a reply that finished while the event stream was cut', reconnectStep));
  it(...step('finds the workspace, the session and its messages after a restart', restartStep, 240_000));
});
