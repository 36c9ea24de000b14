// The chat road in the real desktop window with the direct engine runtime:
// a local workspace on the fake model connects and a slash command streams
// its reply over one event stream subscription; twenty prompts typed quickly
// all arrive, the page takes prompts again after OpenCode is killed, and a
// prompt whose engine was killed before the answer says so and goes again.
import { it } from 'node:test';
import { oneSubscriptionStep } from './support/session-steps.mjs';
import { slashPromptStep } from './support/steps.mjs';
import { engineKilledStep, quickPromptsStep, unansweredAfterKillStep } from './support/resilience-steps.mjs';
import { desktopSuite } from './support/suite.mjs';

desktopSuite('the chat road in the desktop window, direct runtime', { workspace: { runtime: 'direct' } }, (step) => {
  it(...step('streams the reply to a slash command picked with /', slashPromptStep));
  it(...step('holds one event stream subscription for the whole chat', oneSubscriptionStep));
  it(...step('stores twenty prompts typed 0.15 s apart into a new session, whole and in order', quickPromptsStep, 180_000));
  it(...step('takes prompts again without a reload after OpenCode is killed mid-reply', engineKilledStep, 240_000));
  it(...step('marks a prompt not answered when OpenCode is killed before the answer, and sends it again with one press', unansweredAfterKillStep, 300_000));
});
