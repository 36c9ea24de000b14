import { describe, expect, it } from 'vitest';

import { MIXED_LOOPBACK_ERROR, resolveDesktopAuthConfigFrom } from './auth-config';

describe('resolveDesktopAuthConfigFrom', () => {
  it.each([
    [{ VITE_TARNWELL_AUTH_SERVICE_URL: 'http://127.0.0.1:9000/', VITE_TARNWELL_ADMIN_URL: 'http://127.0.0.1:9001' }, 'http://127.0.0.1:9000', 'http://127.0.0.1:9001'],
    [{ DEV: true }, 'http://127.0.0.1:8788', 'http://127.0.0.1:8789'],
    [{ VITE_TARNWELL_AUTH_SERVICE_URL: '  ', DEV: true }, 'http://127.0.0.1:8788', 'http://127.0.0.1:8789'],
  ])('accepts %j', (settings, auth, admin) => {
    expect(resolveDesktopAuthConfigFrom(settings)).toEqual({ authServiceBaseUrl: auth, adminBaseUrl: admin });
  });

  it.each([
    [{ VITE_TARNWELL_AUTH_SERVICE_URL: 'http://localhost:9000', VITE_TARNWELL_ADMIN_URL: 'http://127.0.0.1:9001' }, MIXED_LOOPBACK_ERROR],
    [{ VITE_TARNWELL_AUTH_SERVICE_URL: 'http://127.0.0.1:9000/api', DEV: true }, '桌面端认证配置错误：VITE_TARNWELL_AUTH_SERVICE_URL must be an origin only, without path, query, or hash'],
    [{ VITE_TARNWELL_ADMIN_URL: 'ftp://127.0.0.1', DEV: true }, '桌面端认证配置错误：VITE_TARNWELL_ADMIN_URL must use http or https'],
    [{ VITE_TARNWELL_AUTH_SERVICE_URL: 'http://127.0.0.1:9000?x=1', DEV: true }, '桌面端认证配置错误：VITE_TARNWELL_AUTH_SERVICE_URL must be an origin only, without path, query, or hash'],
  ])('refuses %j', (settings, message) => {
    expect(() => resolveDesktopAuthConfigFrom(settings)).toThrow(message);
  });

  it('reports the parser message for an address that does not parse', () => {
    expect(() => resolveDesktopAuthConfigFrom({ VITE_TARNWELL_AUTH_SERVICE_URL: 'not a url', DEV: true })).toThrow(/^桌面端认证配置错误：.+/);
  });
});
