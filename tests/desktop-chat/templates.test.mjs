// Template sessions in the real desktop window: a workspace whose
// .opencode/tarnwell.json carries a blueprint shows its starters and
// template sessions on the empty page; a starter fills the composer;
// preparing makes the session in OpenCode through the Tarnwell server and
// it opens with its messages. Then the demo page and the share panel's
// artifact and inbox lists.
import { it } from 'node:test';
import { withPortal } from './support/portal.mjs';
import { desktopSuite } from './support/suite.mjs';
import { blueprintStep, demoPageStep, openTemplateStep, seedBlueprint, shareListsStep, starterStep } from './support/template-steps.mjs';

desktopSuite('template sessions, the demo page and the share lists in the desktop window', { ...withPortal, workspace: { runtime: 'direct', seed: seedBlueprint } }, (step) => {
  it(...step('lists the blueprint on the empty page', blueprintStep, 120_000));
  it(...step('a prompt starter fills the composer', starterStep, 60_000));
  it(...step('prepares the template session in OpenCode and opens it', openTemplateStep, 180_000));
  it(...step('opens /session/demo', demoPageStep, 120_000));
  it(...step('lists the artifacts and inbox in the share panel and downloads an artifact', shareListsStep, 120_000));
});
