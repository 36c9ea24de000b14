// The settings screen in the real desktop window (direct runtime, real
// OpenCode, the fake model offering two models): opened from the sidebar and
// the palette; a new default model answers the next prompt after the reload
// the save causes; "重载引擎" changes the engine's process; the doctor shows
// the resolved OpenCode and a missing custom binary; the cache repair reports
// what it removed under the private HOME.
import { it } from 'node:test';
import { advancedStep, missingBinaryStep, modelStep, openSettingsStep, recoveryStep } from './support/settings-steps.mjs';
import { desktopSuite } from './support/suite.mjs';

desktopSuite('the settings screen in the desktop window', { workspace: { runtime: 'direct' } }, (step) => {
  it(...step('opens settings from the sidebar and from the palette', openSettingsStep));
  it(...step('a new default model answers the next prompt after the reload', modelStep, 300_000));
  it(...step('advanced: reload now changes the engine process; the doctor shows the resolved OpenCode', advancedStep, 300_000));
  it(...step('advanced: the doctor names a missing custom binary', missingBinaryStep));
  it(...step('recovery: the cache repair reports what it removed under the private HOME', recoveryStep));
});
