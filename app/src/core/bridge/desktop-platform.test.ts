import { afterEach, describe, expect, it, vi } from 'vitest';

import { createDesktopPlatform } from './desktop-platform';

function hostOpening(result: () => Promise<unknown>) {
  const host = vi.fn((facility: string, operation: string) => (facility === 'opener' && operation === 'open_url' ? result() : Promise.resolve(null)));
  window.__CORVINA__ = { host } as unknown as NonNullable<Window['__CORVINA__']>;
  return host;
}

describe('desktop platform openLink', () => {
  afterEach(() => {
    delete window.__CORVINA__;
  });

  it.each([
    ['quietly by default', undefined, 'resolves'],
    ['rejecting when asked to report it', { reportFailure: true }, 'rejects'],
  ] as const)('reports a failed open %s', async (_name, options, outcome) => {
    const host = hostOpening(() => Promise.reject('Failed to open: Operation not supported'));
    const opened = createDesktopPlatform().openLink('https://example.test/page', options);
    if (outcome === 'resolves') await expect(opened).resolves.toBeUndefined();
    else await expect(opened).rejects.toThrow('Failed to open: Operation not supported');
    expect(host).toHaveBeenCalledWith('opener', 'open_url', { url: 'https://example.test/page' });
  });

  it('resolves when the host opened the address, reporting or not', async () => {
    hostOpening(() => Promise.resolve(null));
    await expect(createDesktopPlatform().openLink('https://example.test/', { reportFailure: true })).resolves.toBeUndefined();
  });
});
