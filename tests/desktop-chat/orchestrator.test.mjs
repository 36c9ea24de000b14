// The chat road in the real desktop window with the default (orchestrator)
// engine runtime: sign-in, a local workspace on the fake model, a streamed
// reply, permission and question cards, Stop, paging and search, one event
// stream for the whole chat, a reconnection after a cut, twenty prompts typed
// quickly, OpenCode killed mid-reply, and a restart.
import { it } from 'node:test';
import { oneSubscriptionStep, pagingAndSearchStep, reconnectStep, restartStep } from './support/session-steps.mjs';
import { mentionPromptStep, permissionStep, questionStep, stopStep } from './support/steps.mjs';
import { engineKilledStep, quickPromptsStep } from './support/resilience-steps.mjs';
import { desktopSuite } from './support/suite.mjs';

desktopSuite('the chat road in the desktop window, orchestrator runtime', { workspace: { runtime: 'tarnwell-orchestrator', proxy: true } }, (step) => {
  it(...step('streams a reply to a prompt naming an agent picked with @', mentionPromptStep));
  it(...step('asks before running bash and answers once after the card is armed', permissionStep));
  it(...step('answers the question card by choosing an option', questionStep));
  it(...step('stops a slow reply', stopStep));
  it(...step('pages back to earlier messages and searches the session', pagingAndSearchStep));
  it(...step('holds one event stream subscription for the whole chat', oneSubscriptionStep));
  it(...step('shows a reply that finished while the event stream was cut', reconnectStep));
  it(...step('stores twenty prompts typed 0.15 s apart into a new session, whole and in order', quickPromptsStep, 180_000));
  it(...step('takes prompts again without a reload after OpenCode is killed mid-reply', engineKilledStep, 240_000));
  it(...step('finds the workspace, the session and its messages after a restart', restartStep, 240_000));
});
