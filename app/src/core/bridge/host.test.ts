import { afterEach, describe, expect, it } from 'vitest';

import { hostBridge, type HostBridge } from './host';

describe('hostBridge', () => {
  afterEach(() => {
    delete window.__CORVINA__;
  });

  it('is absent in the web preview and present in the desktop host', () => {
    expect(hostBridge()).toBeUndefined();
    const bridge = { invoke: async () => null } as unknown as HostBridge;
    window.__CORVINA__ = bridge;
    expect(hostBridge()).toBe(bridge);
  });
});
