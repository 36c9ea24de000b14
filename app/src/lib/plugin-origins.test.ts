import { describe, expect, it } from 'vitest';

import { stripPluginOrigins } from './plugin-origins';

describe('stripPluginOrigins', () => {
  it('copies without plugin_origins and leaves the input alone', () => {
    const input = { plugin: ['a'], plugin_origins: { a: 'x' }, nested: { plugin_origins: 1 }, fn: () => 1 };
    const out = stripPluginOrigins(input);
    expect(out).toEqual({ plugin: ['a'], nested: { plugin_origins: 1 } });
    expect(input.plugin_origins).toEqual({ a: 'x' });
    expect(out.nested).not.toBe(input.nested);
  });

  it.each([[[1, 2]], ['text'], [null], [undefined]])('gives an empty object for %j', (value) => {
    expect(stripPluginOrigins(value)).toEqual({});
  });
});
