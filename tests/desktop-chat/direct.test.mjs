// The chat road in the real desktop window with the direct engine runtime:
// a local workspace on the fake model connects and a slash command streams
// its reply over one event stream subscription.
import { it } from 'node:test';
import { oneSubscriptionStep } from './support/session-steps.mjs';
import { slashPromptStep } from './support/steps.mjs';
import { desktopSuite } from './support/suite.mjs';

desktopSuite('the chat road in the desktop window, direct runtime', { workspace: { runtime: 'direct' } }, (step) => {
  it(...step('streams the reply to a slash command picked with /', slashPromptStep));
  it(...step('holds one event stream subscription for the whole chat', oneSubscriptionStep));
});
