// Address rules of Tarnwell hosts: a host serves several workers, each under
// the path /w/<id>.

const stripTrailingSlashes = (text: string) => text.replace(/\/+$/, '');

function decodeOr(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

function parse(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

/** Trimmed, with http:// when no scheme is given, without trailing slashes; null when blank. */
export function normalizeServerUrl(value: string | null | undefined): string | null {
  const text = value?.trim() ?? '';
  if (!text) return null;
  const withScheme = /^https?:\/\//i.test(text) ? text : `http://${text}`;
  return stripTrailingSlashes(withScheme);
}

function pathSegments(url: URL): string[] {
  return url.pathname.split('/');
}

/** The worker id of a /w/<id> address, decoded; null when the address names none. */
export function workspaceIdFromServerUrl(value: string | null | undefined): string | null {
  const normalized = normalizeServerUrl(value);
  if (!normalized) return null;
  const url = parse(normalized);
  if (!url) {
    const match = /\/w\/([^/?#]+)/.exec(normalized);
    return match ? decodeOr(match[1]) : null;
  }
  const parts = pathSegments(url);
  const last = parts[parts.length - 1];
  if (last && parts[parts.length - 2] === 'w') return decodeOr(last);
  return null;
}

/** The worker's address on a host; an address that already names a worker stays as it is. */
export function workspaceServerUrl(value: string | null | undefined, workspaceId: string | null | undefined): string | null {
  const normalized = normalizeServerUrl(value);
  if (!normalized) return null;
  const id = workspaceId?.trim() ?? '';
  const url = parse(normalized);
  if (!url) return id ? `${normalized}/w/${encodeURIComponent(id)}` : normalized;
  const parts = pathSegments(url);
  if (parts[parts.length - 1] && parts[parts.length - 2] === 'w') return stripTrailingSlashes(url.href);
  if (id) url.pathname = `${stripTrailingSlashes(url.pathname)}/w/${encodeURIComponent(id)}`;
  return stripTrailingSlashes(url.href);
}

/** The host's root: a final /w/<id> pair removed, no trailing slash; empty when blank. */
export function serverBaseUrlOf(value: string | null | undefined): string {
  const text = stripTrailingSlashes(value?.trim() ?? '');
  if (!text) return '';
  const url = parse(text);
  if (!url) return stripTrailingSlashes(text.replace(/\/w\/[^/]+$/, ''));
  const parts = pathSegments(url);
  if (parts[parts.length - 1] && parts[parts.length - 2] === 'w') {
    url.pathname = parts.slice(0, -2).join('/') || '/';
  }
  return stripTrailingSlashes(url.href);
}

/** Trimmed, backslashes as slashes, no trailing slashes. */
export function normalizeDirectoryPath(value: string | null | undefined): string {
  return (value?.trim() ?? '').replace(/\\/g, '/').replace(/\/+$/, '');
}
