import { describe, expect, it } from 'vitest';

import { codexReasoningEffort, defaultModelRef, describeVariantControl, modelOptions, modelVariants, normalizeVariant, parseModelRef, validVariantFor, type ProviderInfo } from './models';

const providers: ProviderInfo[] = [
  { id: 'zed', name: 'Zed AI', models: { z1: {} } },
  { id: 'anthropic', name: 'Anthropic', models: { claude: { name: 'Claude', variants: { high: {}, max: {} } }, plain: { name: 'Plain' } } },
  { id: 'openai', models: { 'gpt-5': { variants: { turbo: {}, Balanced: {}, low: {}, xhigh: {} } }, o3: { reasoning: true } } },
];

describe('model helpers', () => {
  it.each([
    ['openai/gpt-5', { providerID: 'openai', modelID: 'gpt-5' }],
    [' openrouter/meta/llama ', { providerID: 'openrouter', modelID: 'meta/llama' }],
    ['/x', null],
    ['x/', null],
    ['x', null],
  ])('parseModelRef(%j)', (text, expected) => {
    expect(parseModelRef(text)).toEqual(expected);
  });

  it('orders variants by reasoning level, unknown ones last', () => {
    expect(modelVariants(providers[2].models!['gpt-5'])).toEqual(['low', 'xhigh', 'turbo']);
    expect(normalizeVariant(' Provider-Default ')).toBeNull();
  });

  it.each([
    ['gpt-5-codex', 'max', 'high'],
    ['GPT-5-CODEX', 'minimal', 'low'],
    ['gpt-5-codex', 'medium', 'medium'],
    ['gpt-5-codex', 'none', undefined],
    ['gpt-5-codex', 'turbo', undefined],
    ['gpt-5', 'high', undefined],
  ])('codexReasoningEffort(%s, %s)', (model, variant, expected) => {
    expect(codexReasoningEffort(model, variant)).toBe(expected);
  });

  it('validates a variant against the model', () => {
    const ref = { providerID: 'openai', modelID: 'gpt-5' };
    expect(validVariantFor(providers, ref, 'XHIGH')).toBe('xhigh');
    expect(validVariantFor(providers, ref, 'max')).toBeNull();
    expect(validVariantFor(providers, { providerID: 'x', modelID: 'y' }, 'max')).toBe('max');
  });

  it('describes the variant control', () => {
    expect(describeVariantControl(providers, { providerID: 'anthropic', modelID: 'claude' }, 'max')).toMatchObject({
      title: 'Extended thinking',
      label: 'Maximum',
      description: 'Use the largest extended-thinking budget available.',
      adjustable: true,
      visible: true,
    });
    expect(describeVariantControl(providers, { providerID: 'anthropic', modelID: 'plain' }, null)).toMatchObject({
      title: 'Standard generation',
      label: 'Standard',
      options: [],
      adjustable: false,
      visible: false,
    });
    expect(describeVariantControl(providers, { providerID: 'openai', modelID: 'o3' }, null)).toMatchObject({ title: 'Built-in reasoning', label: 'Built in', visible: true });
    const openai = describeVariantControl(providers, { providerID: 'openai', modelID: 'gpt-5' }, 'turbo');
    expect(openai.title).toBe('Reasoning effort');
    expect(openai.options.map((o) => o.label)).toEqual(['Provider default', 'Light', 'Maximum', 'Turbo']);
    expect(openai.options[3].description).toBe('Use the turbo profile.');
  });

  it('lists models in provider order with labels', () => {
    const options = modelOptions(providers);
    expect(options.map((o) => o.value)).toEqual(['openai/gpt-5', 'openai/o3', 'anthropic/claude', 'anthropic/plain', 'zed/z1']);
    expect(options[0].label).toBe('OpenAI · GPT 5');
    expect(options[4].label).toBe('Zed AI · Z1');
  });

  it('chooses the default model', () => {
    const state = { all: providers, connected: [], default: { anthropic: 'plain', openai: 'missing' } };
    expect(defaultModelRef({ model: 'zed/z1' }, state)).toEqual({ providerID: 'zed', modelID: 'z1' });
    expect(defaultModelRef({}, state)).toEqual({ providerID: 'anthropic', modelID: 'plain' });
    expect(defaultModelRef({}, { ...state, default: {} })).toEqual({ providerID: 'openai', modelID: 'gpt-5' });
    expect(defaultModelRef({}, { all: [], connected: [], default: {} })).toBeNull();
  });
});
