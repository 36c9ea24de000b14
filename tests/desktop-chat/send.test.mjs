// The send road in the real desktop window (orchestrator runtime, OpenCode
// behind the test's proxy): every prompt sent with one Enter reaches OpenCode
// once, in the thread it was typed for, and none comes back unless OpenCode
// refused it; a refused one never joins what the composer holds.
import { it } from 'node:test';
import { desktopSuite } from './support/suite.mjs';
import { lostAnswerStep, newThreadSlowStep, refusedWhileTypingStep, switchRightAfterSendStep, twoNewThreadsStep, typedDuringSwitchStep } from './support/send-steps.mjs';
import { twoWorkspacesStep } from './support/workbench-steps.mjs';

desktopSuite('the send road in the desktop window', { workspace: { runtime: 'tarnwell-orchestrator', proxy: true } }, (step) => {
  it(...step('lists two workspaces with two sessions each', twoWorkspacesStep, 300_000));
  it(...step('keeps a prompt whose answer was lost on its way back, once, and gives nothing back', lostAnswerStep, 300_000));
  it(...step('sends a prompt typed during a switch once, into the session clicked', typedDuringSwitchStep, 300_000));
  it(...step('keeps a prompt sent right before the next switch, once, in its own thread', switchRightAfterSendStep, 300_000));
  it(...step('makes one new thread for "新建会话" and its first prompt while OpenCode answers slowly', newThreadSlowStep, 300_000));
  it(...step('sends after each of two "新建会话" in a row into its own thread while OpenCode makes sessions slowly', twoNewThreadsStep, 300_000));
  it(...step('gives a refused prompt back on its own while the composer holds the next', refusedWhileTypingStep, 300_000));
});
