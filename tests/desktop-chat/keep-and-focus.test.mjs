// Prompts on their way across the end of their page, and where the keys go,
// in the real desktop window (orchestrator runtime, OpenCode behind the
// test's proxy): a prompt sent right before a reload or a quit reaches
// OpenCode once afterwards; after "新建会话" and after closing the in-thread
// search the keys land in the composer, and presses alone make no thread.
import { it } from 'node:test';
import { desktopSuite } from './support/suite.mjs';
import { newThreadKeysStep, quitRightAfterSendStep, reloadRightAfterSendStep, searchCloseFocusStep } from './support/keep-steps.mjs';

desktopSuite('prompts kept and keys placed in the desktop window', { workspace: { runtime: 'tarnwell-orchestrator', proxy: true } }, (step) => {
  it(...step('delivers a prompt sent right before a page reload once, after the reload', reloadRightAfterSendStep, 400_000));
  it(...step('delivers a prompt sent right before quitting once, after the next start', quitRightAfterSendStep, 600_000));
  it(...step('puts the keys typed after "新建会话" into the composer and makes one thread', newThreadKeysStep, 300_000));
  it(...step('gives the keys back to the composer when the in-thread search closes', searchCloseFocusStep, 120_000));
});
