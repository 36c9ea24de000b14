import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeFetch } from '@/test/fake-fetch';
import { resolveDesktopAuthConfig } from '../sign-in/auth-config';
import { AUTH_TOKEN_KEY } from '../sign-in/auth-storage';
import { openLinkInWebPreview } from './desktop-platform';
import { resolveExternalLink } from './external-links';
import type { HostBridge } from './host';

// The addresses this build was configured with (the development defaults unless the build
// environment names other ports).
const { authServiceBaseUrl: ACCOUNT, adminBaseUrl: ADMIN } = resolveDesktopAuthConfig();

describe('resolveExternalLink in the desktop host', () => {
  beforeEach(() => {
    window.__CORVINA__ = { fetch: (url: string, init?: RequestInit) => globalThis.fetch(url, init) } as unknown as HostBridge;
    localStorage.setItem(AUTH_TOKEN_KEY, 'tok');
  });
  afterEach(() => {
    delete window.__CORVINA__;
    localStorage.clear();
    vi.unstubAllGlobals();
  });

  it.each([`${ACCOUNT}/signin/complete-profile?x=1`, `${ACCOUNT}/auth/terms`, `${ACCOUNT}/login`, 'https://example.test/account'])('opens %s unchanged', async (url) => {
    const fake = installFakeFetch({});
    await expect(resolveExternalLink(url)).resolves.toBe(url);
    expect(fake.calls).toHaveLength(0);
  });

  it('hands an account page over with its path and a web target', async () => {
    const fake = installFakeFetch({ 'POST /auth/session/transfer': () => ({ body: { redirectUrl: `${ACCOUNT}/auth/session/handoff?code=c` } }) });
    await expect(resolveExternalLink(`${ACCOUNT}/account/billing?tab=1#top`)).resolves.toBe(`${ACCOUNT}/auth/session/handoff?code=c`);
    expect(fake.calls[0].body).toEqual({ returnTo: '/account/billing?tab=1#top', target: 'web' });
    expect(fake.calls[0].headers.get('Authorization')).toBe('Bearer tok');
  });

  it('falls back to the hand-off page for an admin link refused with 401', async () => {
    installFakeFetch({ 'POST /auth/session/transfer': () => ({ status: 401, body: { code: 'unauthorized' } }) });
    const url = `${ADMIN}/market?q=1`;
    const resolved = new URL(await resolveExternalLink(url));
    expect(resolved.origin + resolved.pathname).toBe(`${ACCOUNT}/auth/session/handoff`);
    expect(Object.fromEntries(resolved.searchParams)).toEqual({ target: 'admin', returnTo: url });
    expect(localStorage.getItem(AUTH_TOKEN_KEY)).toBeNull();
  });

  it('opens the given address when the hand-off fails otherwise', async () => {
    installFakeFetch({ 'POST /auth/session/transfer': () => ({ status: 503 }) });
    await expect(resolveExternalLink(`${ACCOUNT}/account`)).resolves.toBe(`${ACCOUNT}/account`);
  });
});

describe('openLinkInWebPreview', () => {
  it.each([
    ['https://example.test/a', 'open'],
    ['  MAILTO:someone@example.test ', 'location'],
    ['tel:+861', 'location'],
    ['javascript:alert(1)', 'none'],
    ['file:///etc/passwd', 'none'],
    ['data:text/html,hi', 'none'],
    ['not a url', 'none'],
  ])('%s → %s', (url, road) => {
    const target = { open: vi.fn(), location: { href: 'http://app.test/' } };
    openLinkInWebPreview(url, target as unknown as Window);
    expect(target.open.mock.calls.length > 0 ? 'open' : target.location.href !== 'http://app.test/' ? 'location' : 'none').toBe(road);
    if (road === 'open') expect(target.open).toHaveBeenCalledWith(url, '_blank', 'noopener,noreferrer');
  });
});
