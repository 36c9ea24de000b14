// Checks for file paths and names that arrive from outside (market skills,
// bundles, share links) before they reach a server: a path must stay inside
// the folder it is written to, a name must be one plain path segment.

// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f]/;

/** Why a relative file path is refused, or null when it is safe. */
export function unsafePathReason(path: string): string | null {
  if (!path) return 'is empty';
  if (CONTROL.test(path)) return 'contains control characters';
  if (path.startsWith('/') || path.startsWith('\\')) return 'is absolute';
  if (/^[A-Za-z]:/.test(path)) return 'has a drive prefix';
  const segments = path.split(/[\\/]/);
  if (segments.some((part) => part === '..')) return 'leaves its folder';
  return null;
}

/** The trimmed path, or an error naming what is wrong with it. */
export function requireRelativePath(value: unknown, what = 'File path'): string {
  const path = typeof value === 'string' ? value.trim() : '';
  const reason = unsafePathReason(path);
  if (reason) throw new Error(`${what} "${path}" ${reason}.`);
  return path;
}

/** Why a name is refused, or null when it is one plain segment. */
export function unsafeNameReason(name: string): string | null {
  if (!name) return 'is empty';
  if (CONTROL.test(name)) return 'contains control characters';
  if (/[\\/]/.test(name)) return 'contains a path separator';
  if (name === '.' || name === '..') return 'is not a name';
  if (/^[A-Za-z]:/.test(name)) return 'has a drive prefix';
  return null;
}

export function requirePlainName(value: unknown, what = 'Name'): string {
  const name = typeof value === 'string' ? value.trim() : '';
  const reason = unsafeNameReason(name);
  if (reason) throw new Error(`${what} "${name}" ${reason}.`);
  return name;
}

/**
 * Why a relative path is not in its one normal spelling, or null: what is
 * checked must be what the server writes, so "a//b", "./a", "a/./b", "a\\b"
 * and a trailing "/" are refused rather than read one way and written another.
 */
export function irregularPathReason(path: string): string | null {
  const unsafe = unsafePathReason(path);
  if (unsafe) return unsafe;
  if (path.includes('\\')) return 'contains a backslash';
  const segments = path.split('/');
  if (segments.some((part) => part === '')) return 'has an empty segment (a doubled or trailing slash)';
  if (segments.some((part) => part === '.')) return 'has a "." segment';
  return null;
}
