// Share links and import-bundle deep links, and the trust check: only a link
// on the configured share service's origin is fetched without asking.
import { unsafeNameReason } from '@/lib/safe-path';

export interface ImportBundleRequest {
  bundleUrl: string;
  intent: 'new_worker' | 'import_current';
  source?: string;
  label?: string;
}

export interface BundleUrlClass {
  trusted: boolean;
  bundleId: string | null;
  actualOrigin: string | null;
  configuredOrigin: string | null;
}

const RELEASE_SHARE_URL = 'https://share.corvina.app';
const DEVELOPMENT_SHARE_URL = 'http://127.0.0.1:8790';

/** The bundle share service, fixed when the interface is built (VITE_TARNWELL_SHARE_URL). */
export const defaultShareServiceUrl: string =
  (import.meta.env.VITE_TARNWELL_SHARE_URL as string | undefined)?.trim() || (import.meta.env.DEV ? DEVELOPMENT_SHARE_URL : RELEASE_SHARE_URL);

function parse(text: string | null | undefined): URL | null {
  try {
    return text ? new URL(text) : null;
  } catch {
    return null;
  }
}

/** The id of a share path /b/<id> or /b/<id>/data; null for anything else. */
export function bundleIdFromSharePath(pathname: string): string | null {
  const parts = pathname.split('/').filter(Boolean);
  if (parts[0] !== 'b' || !parts[1]) return null;
  if (parts.length > 3 || (parts.length === 3 && parts[2] !== 'data')) return null;
  let id: string;
  try {
    id = decodeURIComponent(parts[1]);
  } catch {
    return null;
  }
  return unsafeNameReason(id) ? null : id;
}

export function classifyBundleUrl(url: string, serviceUrl: string = defaultShareServiceUrl): BundleUrlClass {
  const actual = parse(url);
  const configured = parse(serviceUrl);
  const configuredOrigin = configured?.origin ?? null;
  if (!actual) return { trusted: false, bundleId: null, actualOrigin: null, configuredOrigin };
  const bundleId = bundleIdFromSharePath(actual.pathname);
  return { trusted: configuredOrigin !== null && actual.origin === configuredOrigin && bundleId !== null, bundleId, actualOrigin: actual.origin, configuredOrigin };
}

const DEEP_LINK_SCHEMES = new Set(['corvina:', 'corvina-dev:', 'https:', 'http:']);

export const isDeepLinkScheme = (protocol: string) => DEEP_LINK_SCHEMES.has(protocol.toLowerCase());

export function normalizeBundleIntent(value: string | null | undefined): ImportBundleRequest['intent'] {
  const text = value?.trim().toLowerCase() ?? '';
  return text === 'new_worker' || text === 'new-worker' || text === 'newworker' ? 'new_worker' : 'import_current';
}

const param = (url: URL, ...names: string[]) => {
  for (const name of names) {
    const value = url.searchParams.get(name);
    if (value !== null) return value;
  }
  return null;
};

export function parseImportBundleLink(text: string): ImportBundleRequest | null {
  const url = parse(text);
  if (!url || !isDeepLinkScheme(url.protocol)) return null;
  const path = url.pathname.replace(/^\/+/, '');
  const segments = path.split('/').filter(Boolean);
  const isAction = url.hostname === 'import-bundle' || path === 'import-bundle' || segments[segments.length - 1] === 'import-bundle';
  const bundleUrl = param(url, 'tn_bundle', 'bundleUrl');
  if (!isAction && !bundleUrl) return null;
  const target = parse(bundleUrl?.trim());
  if (!target || (target.protocol !== 'http:' && target.protocol !== 'https:')) return null;
  const request: ImportBundleRequest = { bundleUrl: target.href, intent: normalizeBundleIntent(param(url, 'tn_intent', 'intent')) };
  const source = param(url, 'tn_source', 'source')?.trim();
  const label = param(url, 'tn_label', 'label')?.trim();
  if (source) request.source = source;
  if (label) request.label = label;
  return request;
}

const LINK_PARAMS = ['tn_bundle', 'bundleUrl', 'tn_intent', 'intent', 'tn_source', 'source', 'tn_org', 'tn_label'];

/** Path, remaining query and fragment without the import parameters; null when there were none. */
export function stripBundleLinkParams(text: string): string | null {
  const url = parse(text);
  if (!url) return null;
  if (!LINK_PARAMS.some((name) => url.searchParams.has(name))) return null;
  for (const name of LINK_PARAMS) url.searchParams.delete(name);
  const query = url.searchParams.toString();
  return `${url.pathname}${query ? `?${query}` : ''}${url.hash}`;
}

export function dedupeBundleRequests(requests: readonly ImportBundleRequest[]): ImportBundleRequest[] {
  const seen = new Set<string>();
  return requests.filter((request) => {
    const key = [request.bundleUrl, request.intent, request.source ?? '', request.label ?? ''].map((part) => part.trim()).join('::');
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}
