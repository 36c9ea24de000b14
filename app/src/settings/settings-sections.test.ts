import { describe, expect, it } from 'vitest';

import { normalizeSettingsSection, primarySettingsSections, sectionBodyState, secondarySettingsSections, settingsSectionIds, settingsSections } from './settings-sections';

describe('normalizeSettingsSection', () => {
  it.each([
    ['mcp', 'extensions'],
    ['Plugins', 'extensions'],
    ['identities', 'messaging'],
    [' Config ', 'advanced'],
    ['appearance', 'general'],
    ['agents', 'general'],
    ['commands', 'general'],
    ['model', 'general'],
    ['SKILLS', 'skills'],
    ['recovery', 'recovery'],
    ['', 'general'],
    ['nonsense', 'general'],
    [undefined, 'general'],
  ])('%j → %s', (text, want) => {
    expect(normalizeSettingsSection(text)).toBe(want);
  });

  it('lists every section once across the two navigation groups', () => {
    expect([...primarySettingsSections, ...secondarySettingsSections].sort()).toEqual([...settingsSectionIds].sort());
    expect(settingsSections.extensions).toMatchObject({ label: '扩展', navLabel: '扩展', icon: 'boxes' });
  });
});

describe('sectionBodyState', () => {
  const at = (hasWorkspace: boolean, connected: boolean, starting = false) => ({ hasWorkspace, connected, starting });
  it.each([
    // the engine source and runtime stay reachable whatever the engine does
    ['advanced', at(true, false), 'body'],
    ['advanced', at(false, false), 'body'],
    ['advanced', at(true, false, true), 'body'],
    ['recovery', at(true, false), 'body'],
    // a section bound to a workspace says why it waits
    ['extensions', at(false, false), 'needs-workspace'],
    ['extensions', at(true, false), 'engine-down'],
    ['extensions', at(true, false, true), 'engine-starting'],
    ['extensions', at(true, true, true), 'body'],
    ['general', at(false, false), 'body'],
    ['general', at(true, false), 'engine-down'],
  ] as const)('%s with %j → %s', (id, input, want) => {
    expect(sectionBodyState(id, input)).toBe(want);
  });
});
