// Where the account service and the admin console live: fixed when the web
// interface is built, checked once per page.

export interface DesktopAuthConfig {
  authServiceBaseUrl: string;
  adminBaseUrl: string;
}

export interface DesktopAuthSettings {
  VITE_TARNWELL_AUTH_SERVICE_URL?: string;
  VITE_TARNWELL_ADMIN_URL?: string;
  DEV?: boolean;
}

const RELEASE_DEFAULTS = { auth: 'https://account.corvina.app', admin: 'https://admin.corvina.app' };
const DEVELOPMENT_DEFAULTS = { auth: 'http://127.0.0.1:8788', admin: 'http://127.0.0.1:8789' };

const CONFIG_ERROR_PREFIX = '桌面端认证配置错误：';
export const MIXED_LOOPBACK_ERROR =
  '桌面端认证配置错误：VITE_TARNWELL_AUTH_SERVICE_URL 与 VITE_TARNWELL_ADMIN_URL 不能混用 localhost 和 127.0.0.1，请统一使用 localhost。';

export function requireOriginUrl(name: string, value: string): string {
  const url = new URL(value);
  if (url.protocol !== 'http:' && url.protocol !== 'https:') throw new Error(`${name} must use http or https`);
  if ((url.pathname !== '/' && url.pathname !== '') || url.search || url.hash) {
    throw new Error(`${name} must be an origin only, without path, query, or hash`);
  }
  return url.origin;
}

function checkedSetting(name: string, configured: string | undefined, fallback: string): URL {
  const text = configured?.trim() || fallback;
  try {
    return new URL(requireOriginUrl(name, text));
  } catch (error) {
    const message = error instanceof Error && error.message ? error.message : `${name} is invalid`;
    throw new Error(`${CONFIG_ERROR_PREFIX}${message}`);
  }
}

export function resolveDesktopAuthConfigFrom(settings: DesktopAuthSettings): DesktopAuthConfig {
  const defaults = settings.DEV ? DEVELOPMENT_DEFAULTS : RELEASE_DEFAULTS;
  const auth = checkedSetting('VITE_TARNWELL_AUTH_SERVICE_URL', settings.VITE_TARNWELL_AUTH_SERVICE_URL, defaults.auth);
  const admin = checkedSetting('VITE_TARNWELL_ADMIN_URL', settings.VITE_TARNWELL_ADMIN_URL, defaults.admin);
  const hosts = new Set([auth.hostname.toLowerCase(), admin.hostname.toLowerCase()]);
  if (hosts.has('localhost') && hosts.has('127.0.0.1')) throw new Error(MIXED_LOOPBACK_ERROR);
  return { authServiceBaseUrl: auth.origin, adminBaseUrl: admin.origin };
}

let resolved: DesktopAuthConfig | undefined;

export function resolveDesktopAuthConfig(): DesktopAuthConfig {
  resolved ??= resolveDesktopAuthConfigFrom({
    VITE_TARNWELL_AUTH_SERVICE_URL: import.meta.env.VITE_TARNWELL_AUTH_SERVICE_URL,
    VITE_TARNWELL_ADMIN_URL: import.meta.env.VITE_TARNWELL_ADMIN_URL,
    DEV: import.meta.env.DEV,
  });
  return resolved;
}
