import { describe, expect, it } from 'vitest';

import { providerLogoUrl } from './provider-logo';

describe('providerLogoUrl', () => {
  it.each([
    ['anthropic', 'https://logos.example/', 'https://logos.example/logos/anthropic.svg'],
    [' openai ', 'https://logos.example', 'https://logos.example/logos/openai.svg'],
    ['../x', 'https://logos.example', 'https://logos.example/logos/..%2Fx.svg'],
    ['openai', '', null],
    ['', 'https://logos.example', null],
  ])('%j at %j -> %j', (provider, base, want) => {
    expect(providerLogoUrl(provider, base)).toBe(want);
  });
});
