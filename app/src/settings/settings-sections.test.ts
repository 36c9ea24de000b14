import { describe, expect, it } from 'vitest';

import { normalizeSettingsSection, primarySettingsSections, secondarySettingsSections, settingsSectionIds, settingsSections } from './settings-sections';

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
