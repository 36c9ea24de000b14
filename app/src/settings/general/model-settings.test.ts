import { describe, expect, it } from 'vitest';

import { memberFile, modelSettingsChanged, modelSettingsDefaults, modelSettingsPatch, modelSettingsSchema, modelStatusText, patchChanges, shownModelConfig, type ModelSettingsValues } from './model-settings';

const stored = {
  model: 'fake/a',
  small_model: 'fake/s',
  default_agent: 'build',
  compaction: { auto: false, prune: true, tail_turns: 4, reserved: 100, extra: 'kept' },
  tool_output: { max_lines: 10 },
};
const values = (over: Partial<ModelSettingsValues> = {}): ModelSettingsValues => ({ ...modelSettingsDefaults(stored), ...over });

describe('modelSettingsDefaults', () => {
  it('reads texts, booleans and numbers, with switches on by default', () => {
    expect(modelSettingsDefaults(stored)).toEqual({
      model: 'fake/a',
      smallModel: 'fake/s',
      defaultAgent: 'build',
      compactionAuto: false,
      compactionPrune: true,
      compactionTailTurns: '4',
      compactionPreserveRecentTokens: '',
      compactionReserved: '100',
      toolOutputMaxLines: '10',
      toolOutputMaxBytes: '',
    });
    expect(modelSettingsDefaults({ model: 3, compaction: { auto: 'yes' } })).toMatchObject({ model: '', compactionAuto: true, compactionPrune: true });
  });

  it('shows the effective configuration first, then OpenCode’s, then a non-empty stored one', () => {
    expect(shownModelConfig({ model: 'e' }, { model: 'o' }, { model: 's' })).toEqual({ model: 'e' });
    expect(shownModelConfig(null, { model: 'o' }, { model: 's' })).toEqual({ model: 'o' });
    expect(shownModelConfig(null, undefined, { model: 's' })).toEqual({ model: 's' });
    expect(shownModelConfig(null, undefined, {})).toEqual({});
  });
});

describe('modelSettingsPatch', () => {
  const shown = modelSettingsDefaults(stored);
  it.each<[string, Partial<ModelSettingsValues>, Record<string, unknown>]>([
    ['nothing changed sends nothing', {}, {}],
    ['a new model is sent alone, trimmed', { model: ' fake/b ' }, { model: 'fake/b' }],
    ['cleared texts remove their keys', { model: '', smallModel: ' ', defaultAgent: '' }, { model: null, small_model: null, default_agent: null }],
    ['a switch is sent alone inside its object', { compactionPrune: false }, { compaction: { prune: false } }],
    ['a cleared stored number is removed, the other compaction keys are not sent', { compactionTailTurns: '' }, { compaction: { tail_turns: null } }],
    ['numbers are decimal integers', { compactionTailTurns: '007', toolOutputMaxBytes: '51200' }, { compaction: { tail_turns: 7 }, tool_output: { max_bytes: 51200 } }],
    ['a cleared field that was never stored is left out', { compactionPreserveRecentTokens: '' }, {}],
  ])('%s', (_name, over, want) => {
    expect(modelSettingsPatch(stored, values(over), shown)).toEqual(want);
  });

  it('compares with what the form showed, not with the stored file', () => {
    // The form shows the effective view (global file merged in): a model the
    // user did not touch is not copied into the project file.
    const effective = modelSettingsDefaults({ model: 'global/m', compaction: { auto: true } });
    const form = { ...effective, compactionAuto: false };
    expect(modelSettingsPatch({}, form, effective)).toEqual({ compaction: { auto: false } });
    expect(modelSettingsPatch({}, { ...form, compactionPreserveRecentTokens: '5' }, effective)).toEqual({ compaction: { auto: false, preserve_recent_tokens: 5 } });
  });
});

describe('modelSettingsSchema', () => {
  it.each([
    ['1.5', false],
    ['-1', false],
    ['1e3', false],
    ['12', true],
    ['', true],
  ])('%j in a number field valid: %s', (text, ok) => {
    const result = modelSettingsSchema.safeParse(values({ compactionTailTurns: text }));
    expect(result.success).toBe(ok);
    if (!ok) expect(result.error?.issues[0]?.message).toBe('请输入非负整数');
  });
});

describe('the form status line', () => {
  it.each([
    [true, 'idle', true, '正在保存当前更改。'],
    [false, 'saved', false, '已保存。'],
    [false, 'dirty', true, '有未保存更改。'],
    [false, 'idle', false, '当前已是最新配置。'],
  ] as const)('saving %s, status %s, changed %s', (saving, status, changed, want) => {
    expect(modelStatusText(saving, status, changed)).toBe(want);
  });

  it('changes are counted against the defaults', () => {
    expect(modelSettingsChanged(values(), values())).toBe(false);
    expect(modelSettingsChanged(values({ compactionPrune: false }), values())).toBe(true);
  });
});

describe('patchChanges', () => {
  const stored = { model: 'fake/a', compaction: { auto: true, tail_turns: 4 }, tool_output: { max_lines: 10 } };
  it.each([
    ['a value as stored', { model: 'fake/a' }, false],
    ['a nested value as stored', { compaction: { tail_turns: 4 } }, false],
    ['removing what is not stored', { small_model: null, compaction: { reserved: null } }, false],
    ['nothing', {}, false],
    ['another value', { model: 'fake/b' }, true],
    ['a nested value changed', { compaction: { tail_turns: 5 } }, true],
    ['removing what is stored', { tool_output: { max_lines: null } }, true],
    ['a new object', { share: { mode: 'manual' } }, true],
  ])('%s: %s', (_, patch, changes) => {
    expect(patchChanges(stored, patch)).toBe(changes);
  });
});

// With opencode.json and opencode.jsonc side by side each field names the file it is saved in.
describe('memberFile', () => {
  const both = { $schema: 'opencode.jsonc', model: 'opencode.json', small_model: 'opencode.jsonc' };
  it.each([
    ['the model of opencode.json', both, 'model', 'opencode.json'],
    ['the small model of opencode.jsonc', both, 'small_model', 'opencode.jsonc'],
    ['a member not set yet', both, 'default_agent', null],
    ['one file only', { $schema: 'opencode.jsonc', model: 'opencode.jsonc' }, 'model', null],
    ['no answer', undefined, 'model', null],
  ])('%s', (_name, sources, key, want) => {
    expect(memberFile(sources, key)).toBe(want);
  });
});
