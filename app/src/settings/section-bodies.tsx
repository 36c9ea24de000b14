import { lazy, type ComponentType, type LazyExoticComponent } from 'react';

import type { SettingsSectionId } from './settings-sections';

// Each section's body is its own chunk, loaded when the section is opened.
// A section without a body shows only its heading. Add one as
//   general: lazy(() => import('./general/general-section')),
type SectionBody = LazyExoticComponent<ComponentType>;

export const settingsSectionBodies: Partial<Record<SettingsSectionId, SectionBody>> = {
  general: lazy(() => import('./general/general-settings')),
  advanced: lazy(() => import('./advanced/advanced-settings')),
  recovery: lazy(() => import('./recovery/recovery-settings')),
  extensions: lazy(() => import('./extensions/extensions-section')),
  skills: lazy(() => import('./skills/skills-section')),
  automations: lazy(() => import('./automations/automations-section')),
  messaging: lazy(() => import('./messaging/messaging-section')),
};
