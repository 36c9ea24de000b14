// The settings screen in the real desktop window (direct runtime, real
// OpenCode, the fake model offering two models): opened from the sidebar and
// the palette; a new default model answers the next prompt after the reload
// the save causes, and so does a second save right after it; "重载引擎"
// changes the engine's process; the doctor shows the resolved OpenCode and a
// missing custom binary; the cache repair reports what it removed under the
// private HOME.
import { it } from 'node:test';
import { advancedStep, missingBinaryReloadStep, missingBinaryStep, modelStep, openSettingsStep, recoveryStep, secondSaveStep } from './support/settings-steps.mjs';
import { desktopSuite } from './support/suite.mjs';

desktopSuite('the settings screen in the desktop window', { workspace: { runtime: 'direct' } }, (step) => {
  it(...step('opens settings from the sidebar and from the palette', openSettingsStep));
  it(...step('a new default model answers the next prompt after the reload', modelStep, 600_000));
  it(...step('a second save right after the first: the model saved last answers', secondSaveStep, 600_000));
  it(...step('advanced: reload now changes the engine process; the doctor shows the resolved OpenCode', advancedStep, 300_000));
  it(...step('advanced: the doctor names a missing custom binary', missingBinaryStep));
  it(...step('advanced: a reload with the missing binary fails once and is fixed from 高级; a reload keeps the section and its tab', missingBinaryReloadStep, 400_000));
  it(...step('recovery: the cache repair reports what it removed under the private HOME', recoveryStep));
});
