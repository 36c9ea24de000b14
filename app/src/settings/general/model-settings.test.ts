import { describe, expect, it } from 'vitest';

import { modelSettingsChanged, modelSettingsDefaults, modelSettingsPatch, modelSettingsSchema, modelStatusText, shownModelConfig, type ModelSettingsValues } from './model-settings';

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
  it.each<[string, Partial<ModelSettingsValues>, Record<string, unknown>]>([
    ['a new model is sent trimmed', { model: ' fake/b ' }, { model: 'fake/b', small_model: 'fake/s', default_agent: 'build' }],
    ['cleared texts remove their keys', { model: '', smallModel: ' ', defaultAgent: '' }, { model: null, small_model: null, default_agent: null }],
  ])('%s', (_name, over, want) => {
    expect(modelSettingsPatch(stored, values(over))).toMatchObject(want);
  });

  it('a cleared tail-turns field removes tail_turns and keeps the other compaction keys', () => {
    const patch = modelSettingsPatch(stored, values({ compactionTailTurns: '' }));
    expect(patch.compaction).toEqual({ auto: false, prune: true, tail_turns: null, reserved: 100, extra: 'kept' });
  });

  it('numbers are decimal integers; empty fields that were never stored are left out', () => {
    const patch = modelSettingsPatch({}, values({ model: '', smallModel: '', defaultAgent: '', compactionTailTurns: '007', compactionReserved: '', toolOutputMaxLines: '', toolOutputMaxBytes: '51200' }));
    expect(patch).toEqual({ compaction: { auto: false, prune: true, tail_turns: 7 }, tool_output: { max_bytes: 51200 } });
  });

  it('an untouched empty tool output is not sent', () => {
    expect(modelSettingsPatch({}, values({ toolOutputMaxLines: '', toolOutputMaxBytes: '' }))).not.toHaveProperty('tool_output');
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
